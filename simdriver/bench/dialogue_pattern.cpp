// GCC 12 warns of a std::function inside std::regex's compiler being used
// uninitialized when it inlines it at -O2; it is initialized. The warning is
// kept off in this one file, which is all that compiles patterns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "simdriver/bench/dialogue_pattern.h"

namespace orvane::sim {
namespace {

// The standard library's compiler sums the digits of a group number (\12)
// or a repeat count (a{3,12}) in a signed long without a bound, which
// overflows on a long run of them; no pattern needs more than nine.
bool hasOverlongNumber(const std::string& pattern) {
  constexpr std::size_t kMostDigits = 9;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  bool inBraces = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{') inBraces = true;
    if (c == '}') inBraces = false;
    if (c != '\\' && !(inBraces && (c == '{' || c == ','))) continue;
    std::size_t digits = 0;
    while (i + 1 + digits < pattern.size() && isDigit(pattern[i + 1 + digits])) ++digits;
    if (digits > kMostDigits) return true;
    if (c == '\\' && digits == 0) ++i;  // the escaped character, a backslash too
  }
  return false;
}

}  // namespace

std::optional<std::regex> compileDialoguePattern(const std::string& pattern, std::string* problem) {
  if (hasOverlongNumber(pattern)) {
    if (problem) *problem = "a group number or repeat count of more than nine digits";
    return std::nullopt;
  }
  try {
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error& error) {
    if (problem) *problem = error.what();
    return std::nullopt;
  }
}

}  // namespace orvane::sim
