// The bench text as the TOML parser may see it. Debian's toml++ 3.3.0 reaches
// an unreachable point when it classifies some non-ASCII characters as
// blanks, which it does wherever it skips blanks: between tokens, and in a
// multi-line basic string after a backslash. TOML allows non-ASCII only in
// strings and comments, so elsewhere it is a fault of the file; after a
// line-ending backslash the character becomes its \u escape, which means the
// same to TOML.
#pragma once

#include <string>
#include <string_view>

namespace orvane::sim {

struct GuardedTomlText {
  std::string text;   // what to hand to the parser when there is no fault
  int faultLine = 0;  // 1-based; 0 for none
  std::string fault;
};

GuardedTomlText guardTomlText(std::string_view text);

}  // namespace orvane::sim
