// The regular expression of a dialogue, matched against a whole message unit
// ignoring case. It is compiled once into a small program that a Pike VM runs:
// the time of a match grows with the unit's length times the program's size,
// never faster, and nothing recurses while matching, so no pattern and no
// unit can hang the simulator or exhaust its stack.
//
// The syntax is that of ECMAScript regular expressions without what needs
// backtracking: back-references (\1) and lookahead ((?=...), (?!...)) are
// faults of the pattern, as are a program above kMostInstructions and
// nesting deeper than kDeepestNesting.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sim {

// Longer units are not matched against dialogue patterns (a bench that wants
// them answered names them exactly), so that a match stays short.
inline constexpr std::size_t kMaxPatternInput = 4096;

class DialoguePattern {
 public:
  static constexpr std::size_t kMostInstructions = 5000;
  static constexpr std::size_t kDeepestNesting = 50;
  static constexpr std::size_t kLargestRepeat = 1000;
  // Groups a response can name: $0 .. $9.
  static constexpr std::size_t kKeptGroups = 10;

  // The compiled pattern, or nullopt with the reason in `problem`.
  static std::optional<DialoguePattern> compile(std::string_view pattern, std::string* problem);

  // The pattern's capturing groups, all of them (only $1 .. $9 can be answered).
  std::size_t groupCount() const { return groups_; }

  // The groups of a match of the whole unit, [0] the unit itself; a group
  // that took no part in the match is nullopt. Nullopt when it does not match.
  using Groups = std::vector<std::optional<std::string_view>>;
  std::optional<Groups> match(std::string_view unit) const;

 private:
  friend class PatternCompiler;
  enum class Op : std::uint8_t { Byte, Split, Jump, Save, AtStart, AtEnd, WordBoundary, NotWordBoundary, Match };
  struct Instruction {
    Op op;
    std::uint32_t x = 0;  // Byte: the set; Split: the preferred branch; Jump: the target; Save: the slot
    std::uint32_t y = 0;  // Split: the other branch
  };

  std::vector<Instruction> program_;
  std::vector<std::bitset<256>> sets_;
  std::size_t groups_ = 0;
  std::size_t slots_ = 2;  // start and end of each kept group
};

}  // namespace orvane::sim
