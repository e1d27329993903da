// Parses the script language into a Program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/script/ast.h"

namespace orvane::script {

// Throws ScriptError; its incomplete() says whether more lines could finish
// an open block (the interactive prompt then asks for them).
Program parseProgram(std::string_view source, const std::string& fileName);

// As parseProgram, and a value on a line of its own is a statement too
// (the interpreter shows it when interactive). `isVariable` tells the
// variables declared before the input, so that "n - 1" is a value there,
// not a call of n with the argument -1.
Program parsePromptInput(std::string_view source, const std::string& fileName,
                         const std::function<bool(std::string_view)>& isVariable = {});

// True for the words the language reserves.
bool isKeyword(std::string_view word);

}  // namespace orvane::script
