/*
 * Runs the interactive loop: lines from an editor or stream gather in a chunk until the parser
 * accepts them as complete, and then run in an interpreter that lives on between chunks. With help
 * set, a line that starts a new chunk goes first to help and the object hints, and one they answer
 * is not parsed. Script errors are printed and the loop goes on. The interrupt flag is shared with
 * whoever raises it on Ctrl-C, so it is cleared before every read.
 */
#include "host/interactive/prompt.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/interactive/prompt_help.h"
#include "host/runtime/names.h"
#include "host/script/parser.h"

namespace orvane::host {

platform::LineRead StreamLines::read(const char* prompt, std::string& line) {
  out_ << prompt << std::flush;
  if (std::getline(in_, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return platform::LineRead::Line;
  }
  // Where Ctrl-C comes on a thread of its own (Windows), the read may end
  // just before the flag is raised.
  if (interrupt_ != nullptr && !interrupt_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // exchange takes the flag down as it reads it, so one Ctrl-C is one interruption. Without the
  // two clears, the stream and stdin could keep their end-of-input state and the next read would
  // fail at once.
  if (interrupt_ != nullptr && interrupt_->exchange(false)) {
    in_.clear();
    std::clearerr(stdin);
    out_ << "\n";
    return platform::LineRead::Interrupted;
  }
  out_ << "\n";
  return platform::LineRead::End;
}

int runPrompt(script::Interpreter& interpreter, platform::LineEditor& lines, std::ostream& out, std::ostream& errors,
              const std::string& sourceName, const PromptSettings& settings) {
  constexpr const char* kPrompt = "orvane> ";
  constexpr const char* kMore = "   ...> ";
  int status = 0;
  int lineNumber = 0;
  int chunkStart = 1;
  bool interruptedBefore = false;
  std::string chunk;
  std::string line;
  const auto isVariable = [&interpreter](std::string_view name) {
    for (const script::Interpreter::VariableInfo& variable : interpreter.variables())
      if (sameNameIgnoringCase(variable.name, name)) return true;
    return false;
  };
  for (;;) {
    // A Ctrl-C that came after the last statement had ended stops nothing.
    if (settings.interrupt != nullptr) settings.interrupt->store(false);
    const platform::LineRead read = lines.read(chunk.empty() ? kPrompt : kMore, line);
    if (read == platform::LineRead::End) break;
    if (read == platform::LineRead::Interrupted) {
      // Ctrl-C drops an unfinished block; a second one at an empty prompt leaves.
      if (!chunk.empty()) {
        chunk.clear();
        interruptedBefore = false;
        continue;
      }
      if (interruptedBefore) return status;
      out << "(Ctrl-C again to leave)\n" << std::flush;
      interruptedBefore = true;
      continue;
    }
    interruptedBefore = false;
    lineNumber++;
    lines.remember(line);
    if (chunk.empty() && settings.help != nullptr) {
      if (const auto text = settings.help->help(line)) {
        out << *text << std::flush;
        continue;
      }
      if (const auto hint = settings.help->objectHint(line)) {
        errors << sourceName << ":" << lineNumber << ": " << *hint << "\n" << std::flush;
        status = 1;
        continue;
      }
    }
    if (chunk.empty()) chunkStart = lineNumber;
    chunk += line + "\n";
    // Leading line breaks keep the positions those of the whole input.
    const std::string numbered = std::string(static_cast<std::size_t>(chunkStart - 1), '\n') + chunk;
    // Declared outside the try so that the handler can still keep the routines of a program that
    // parsed but failed while running.
    script::Program program;
    try {
      program = script::parsePromptInput(numbered, sourceName, isVariable);
      // Cleared before the run, so that a statement that fails while running is not taken for the
      // start of a block.
      chunk.clear();
      const bool goOn = interpreter.run(program);
      interpreter.keepRoutines(program);
      if (!goOn) return status;
    } catch (const script::ScriptError& error) {
      interpreter.keepRoutines(program);
      if (error.incomplete()) continue;
      chunk.clear();
      out.flush();
      const auto show = [&](const script::ScriptError& shown) {
        errors << shown.describe() << (settings.help != nullptr ? settings.help->nearestHint(shown.what()) : "")
               << "\n";
      };
      show(error);
      for (const script::ScriptError& further : error.further()) show(further);
      errors << std::flush;
      if (std::string_view(error.what()) != script::kInterruptedReason) status = 1;
    }
  }
  // The input ended inside a block: parsing it once more brings back the error passed over as
  // incomplete, now shown and counted.
  if (!chunk.empty()) {
    try {
      script::parsePromptInput(std::string(static_cast<std::size_t>(chunkStart - 1), '\n') + chunk, sourceName);
    } catch (const script::ScriptError& error) {
      errors << error.describe() << "\n";
      status = 1;
    }
  }
  return status;
}

int runPrompt(script::Interpreter& interpreter, std::istream& in, std::ostream& out, std::ostream& errors,
              const std::string& sourceName) {
  StreamLines lines(in, out);
  return runPrompt(interpreter, lines, out, errors, sourceName, PromptSettings{});
}

}  // namespace orvane::host
