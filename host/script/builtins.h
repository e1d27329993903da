// The language's built-in functions over strings, bytes and numbers.
#pragma once

#include <string_view>
#include <vector>

#include "host/script/ast.h"
#include "host/script/values.h"

namespace orvane::script {

bool isBuiltin(std::string_view name);

// Calls the builtin named by `call` (a Call or a Name) with the evaluated
// arguments. Throws ScriptError for a wrong count, type or value.
Value callBuiltin(const Expression& call, std::vector<Value>& arguments);

// The decimal text of an Integer, as Str gives it.
std::string decimalText(std::int32_t value);

}  // namespace orvane::script
