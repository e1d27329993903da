// The regular expression of a dialogue: ECMAScript syntax, ignoring case.
#pragma once

#include <cstddef>
#include <optional>
#include <regex>
#include <string>

namespace orvane::sim {

// Longer units are not matched against dialogue patterns: std::regex recurses per character.
inline constexpr std::size_t kMaxPatternInput = 4096;

// The compiled pattern, or nullopt with the reason in `problem`.
std::optional<std::regex> compileDialoguePattern(const std::string& pattern, std::string* problem);

}  // namespace orvane::sim
