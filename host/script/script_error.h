// A script error: where it happened and a plain reason.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::script {

struct Position {
  const std::string* file = nullptr;  // from internFileName, lives as long as the process
  int line = 0;
  int column = 0;
};

// A lasting copy of a file name, so that positions can point at it.
const std::string* internFileName(const std::string& name);

class ScriptError : public std::runtime_error {
 public:
  ScriptError(Position where, const std::string& reason, bool incomplete = false)
      : std::runtime_error(reason), where_(where), incomplete_(incomplete) {}
  const Position& where() const { return where_; }
  // True when the input ended inside a block: more lines would complete it.
  bool incomplete() const { return incomplete_; }
  // "file:line:column: reason"
  std::string describe() const;

  // Found before the run with this first one: the errors after it, in order.
  const std::vector<ScriptError>& further() const { return further_; }
  void setFurther(std::vector<ScriptError> further) { further_ = std::move(further); }

 private:
  Position where_;
  bool incomplete_;
  std::vector<ScriptError> further_;
};

// The errors found before a program runs, each statement's first: the checks
// go on after one, up to kMost, and the program does not run when there is one.
class ErrorsBeforeRun {
 public:
  static constexpr std::size_t kMost = 20;
  template <class Check>
  void guard(Check check) {
    try {
      check();
    } catch (const ScriptError& error) { add(error); }
  }
  void add(const ScriptError& error) {
    errors_.push_back(error);
    if (errors_.size() >= kMost) throwAll();
  }
  // Throws the first error, holding the others; nothing when there is none.
  void throwAll() {
    if (errors_.empty()) return;
    // In the order of the script, as the checks of Subs and Functions come after the top level's.
    std::stable_sort(errors_.begin(), errors_.end(), [](const ScriptError& a, const ScriptError& b) {
      return std::pair(a.where().line, a.where().column) < std::pair(b.where().line, b.where().column);
    });
    ScriptError first = errors_.front();
    first.setFurther(std::vector<ScriptError>(errors_.begin() + 1, errors_.end()));
    errors_.clear();
    throw first;
  }

 private:
  std::vector<ScriptError> errors_;
};

}  // namespace orvane::script
