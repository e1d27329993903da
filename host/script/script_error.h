// A script error: where it happened and a plain reason.
#pragma once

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

}  // namespace orvane::script
