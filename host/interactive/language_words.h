// The words of the script language as help shows them: the syntax and a
// line of what it does.
#pragma once

#include <string_view>
#include <vector>

namespace orvane::host {

struct LanguageWord {
  std::string_view name;  // lower case
  std::string_view syntax;
  std::string_view meaning;
};

// The word's entry, or null when the language has no such word.
const LanguageWord* findLanguageWord(std::string_view name);

// Every word's name as its syntax writes it: "Sqrt", "Dim", "UBound".
std::vector<std::string_view> languageWordNames();

}  // namespace orvane::host
