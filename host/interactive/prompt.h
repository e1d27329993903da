// The interactive prompt: each line a statement, blocks over several lines.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "host/script/interpreter.h"

namespace orvane::host {

// Reads statements from `in` until its end or Exit. Errors are shown on
// `errors` and the prompt goes on. Returns 0, or 1 when any line failed.
int runPrompt(script::Interpreter& interpreter, std::istream& in, std::ostream& out, std::ostream& errors,
              const std::string& sourceName);

}  // namespace orvane::host
