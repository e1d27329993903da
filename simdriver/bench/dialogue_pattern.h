// The regular expression of a dialogue: ECMAScript syntax, ignoring case.
#pragma once

#include <optional>
#include <regex>
#include <string>

namespace orvane::sim {

// The compiled pattern, or nullopt with the reason in `problem`.
std::optional<std::regex> compileDialoguePattern(const std::string& pattern, std::string* problem);

}  // namespace orvane::sim
