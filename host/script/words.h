// Words of the language are compared without regard to case.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace orvane::script {

inline std::string lowerCase(std::string_view word) {
  std::string result(word);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace orvane::script
