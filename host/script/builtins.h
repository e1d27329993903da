// The language's built-in functions over strings, bytes, numbers and arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/ast.h"
#include "host/script/values.h"

namespace orvane::script {

bool isBuiltin(std::string_view name);

// Whether the builtin `name` takes `count` arguments; when not, `reason`
// says how many it takes ("Len takes 1 argument, not 2").
bool builtinTakes(std::string_view name, std::size_t count, std::string* reason);

// Whether the builtin `name`, given `count` arguments, takes a value of the
// type as its argument at `index`; when not, `wanted` says what it takes
// ("a String", "an Integer").
bool builtinArgumentFits(std::string_view name, std::size_t index, std::size_t count, const TypeSpec& given,
                         std::string* wanted);

// The type of the builtin's result when it is always the same, else Nil
// (so far none is anything else).
ValueType builtinResult(std::string_view name);

// Calls the builtin named by `call` (a Call or a Name) with the evaluated
// arguments. Throws ScriptError for a wrong count, type or value.
Value callBuiltin(const Expression& call, std::vector<Value>& arguments);

// Strings in order as the language compares them: byte by byte, with the
// letters A-Z and a-z the same when `ignoreCase`. Negative, 0 or positive.
int compareText(std::string_view a, std::string_view b, bool ignoreCase);

// Starts Rnd's numbers again from a seed; a run starts from seed 0.
void seedRnd(std::uint64_t seed);

// Where Microseconds and Ticks read the time: by default the microseconds
// since the host started; a host may give them the simulated bus's clock.
struct ScriptClock {
  std::int64_t (*now)() = nullptr;  // null: the host's own clock
};
void useClock(ScriptClock clock);
// The host's own clock: the microseconds since it started.
std::int64_t hostMicroseconds();

// The decimal text of an Integer, as Str gives it.
std::string decimalText(std::int32_t value);

// A Double as Str gives it: at most 7 significant digits, "1.5", "0.001",
// "1.234568e+8", "-2", "INF", "NaN".
std::string doubleText(double value);

// The number at the start of the text, as Val reads it: blanks, a sign,
// digits with a point and an exponent, or &h, &o, &b and their digits.
double parseVal(std::string_view text);

// The value under a format such as "#,##0.00" or "0.0%", as Format gives it.
std::string formatNumber(double value, std::string_view format);

}  // namespace orvane::script
