// Words of the language are compared without regard to case.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "host/runtime/names.h"

namespace orvane::script {

// Whether `text` is `word` (given in lower case) in any case, without a copy.
inline bool isWordText(std::string_view text, std::string_view word) { return host::sameNameIgnoringCase(text, word); }

inline std::string lowerCase(std::string_view word) {
  std::string result(word);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace orvane::script
