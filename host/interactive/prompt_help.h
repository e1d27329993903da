// What the prompt knows about the class besides running statements: help,
// the nearest names to a misspelt one, Tab completion, and a hint for a
// method written without its object, as ibic takes it ("ibfind dmm").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/interpreter.h"
#include "platform/terminal.h"

namespace orvane::host {

class PromptHelp {
 public:
  // `reference`: the method reference (docs/methods.md), for the summaries;
  // `statusReference`: the page of status bits and error codes
  // (docs/status-errors.md), for what each means and what to do.
  PromptHelp(const RegisteredClass& definition, const script::Interpreter& interpreter, std::string_view reference,
             std::string_view statusReference = {});

  // "help" or "help NAME": the text to show; nullopt for any other line.
  std::optional<std::string> help(std::string_view line) const;
  // For a line that calls a method without its object: how to write it.
  std::optional<std::string> objectHint(std::string_view line) const;
  // Names that could finish the word before the cursor.
  platform::Completion complete(std::string_view beforeCursor) const;
  // For the reason of an error that names an unknown member, function or
  // name: "; nearest: a b c" of the class's names; "" otherwise.
  std::string nearestHint(std::string_view reason) const;
  // Up to three names nearest to `name`, all equally near: the class's, and
  // with `scriptNames` the language's words and the script's variables too;
  // among equally near names the constants come last.
  std::vector<std::string> nearestNames(std::string_view name, bool scriptNames = false) const;

  // The first paragraph under a method's heading in the reference, or "".
  static std::string summaryOf(std::string_view reference, const std::string& declarationText);
  // The row of a constant (NAME_GPIB) in the tables of status bits and error
  // codes, as lines of help: the meaning, the cause and what to do; "" when
  // it has none.
  static std::string statusRowOf(std::string_view statusReference, const std::string& constantName);

 private:
  std::string describe(std::string_view name) const;
  std::string overview() const;
  std::string objectName() const;

  const RegisteredClass& definition_;
  const script::Interpreter& interpreter_;
  std::string_view reference_;
  std::string_view statusReference_;
};

}  // namespace orvane::host
