#include "host/interactive/prompt.h"

#include "host/script/parser.h"

namespace orvane::host {

int runPrompt(script::Interpreter& interpreter, std::istream& in, std::ostream& out, std::ostream& errors,
              const std::string& sourceName) {
  constexpr const char* kPrompt = "orvane> ";
  constexpr const char* kMore = "   ...> ";
  int status = 0;
  int lineNumber = 0;
  int chunkStart = 1;
  std::string chunk;
  std::string line;
  out << kPrompt << std::flush;
  while (std::getline(in, line)) {
    lineNumber++;
    if (chunk.empty()) chunkStart = lineNumber;
    chunk += line + "\n";
    // Leading line breaks keep the positions those of the whole input.
    const std::string numbered = std::string(static_cast<std::size_t>(chunkStart - 1), '\n') + chunk;
    try {
      const script::Program program = script::parseProgram(numbered, sourceName);
      chunk.clear();
      if (!interpreter.run(program)) return status;
    } catch (const script::ScriptError& error) {
      if (error.incomplete()) {
        out << kMore << std::flush;
        continue;
      }
      chunk.clear();
      errors << error.describe() << "\n" << std::flush;
      status = 1;
    }
    out << kPrompt << std::flush;
  }
  out << "\n";
  if (!chunk.empty()) {
    try {
      script::parseProgram(std::string(static_cast<std::size_t>(chunkStart - 1), '\n') + chunk, sourceName);
    } catch (const script::ScriptError& error) {
      errors << error.describe() << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace orvane::host
