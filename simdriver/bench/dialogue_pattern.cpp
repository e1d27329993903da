// GCC 12 warns of a std::function inside std::regex's compiler being used
// uninitialized when it inlines it at -O2; it is initialized. The warning is
// kept off in this one file, which is all that compiles patterns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "simdriver/bench/dialogue_pattern.h"

namespace orvane::sim {

std::optional<std::regex> compileDialoguePattern(const std::string& pattern, std::string* problem) {
  try {
    return std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error& error) {
    if (problem) *problem = error.what();
    return std::nullopt;
  }
}

}  // namespace orvane::sim
