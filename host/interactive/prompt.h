// The interactive prompt: each line a statement, blocks over several lines.
#pragma once

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

#include "host/script/interpreter.h"
#include "platform/terminal.h"

namespace orvane::host {

class PromptHelp;

// Lines from a stream, the prompt shown on `out`: a pipe, or a terminal
// without a line editor. A read that Ctrl-C ends (the flag raised) is an
// interruption, not the end of the input.
class StreamLines : public platform::LineEditor {
 public:
  StreamLines(std::istream& in, std::ostream& out, std::atomic<bool>* interrupt = nullptr)
      : in_(in), out_(out), interrupt_(interrupt) {}
  platform::LineRead read(const char* prompt, std::string& line) override;
  void remember(const std::string&) override {}

 private:
  std::istream& in_;
  std::ostream& out_;
  std::atomic<bool>* interrupt_;
};

struct PromptSettings {
  const PromptHelp* help = nullptr;        // help, hints; none without it
  std::atomic<bool>* interrupt = nullptr;  // raised by Ctrl-C
};

// Reads statements until the end of the input, Exit, or a second Ctrl-C at
// an empty prompt. Errors are shown on `errors` and the prompt goes on; a
// statement Ctrl-C interrupts ends with an error and the prompt goes on.
// Returns 0, or 1 when any line failed.
int runPrompt(script::Interpreter& interpreter, platform::LineEditor& lines, std::ostream& out, std::ostream& errors,
              const std::string& sourceName, const PromptSettings& settings);

// The same over a stream.
int runPrompt(script::Interpreter& interpreter, std::istream& in, std::ostream& out, std::ostream& errors,
              const std::string& sourceName);

}  // namespace orvane::host
