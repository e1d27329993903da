// The words of the script language as help shows them: the syntax and a
// line of what it does.
#pragma once

#include <string_view>

namespace orvane::host {

struct LanguageWord {
  std::string_view name;  // lower case
  std::string_view syntax;
  std::string_view meaning;
};

// The word's entry, or null when the language has no such word.
const LanguageWord* findLanguageWord(std::string_view name);

}  // namespace orvane::host
