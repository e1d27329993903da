// The dialogue pattern engine against the ECMAScript meaning of each pattern
// (whole unit, ignoring case, the leftmost-first choice among alternatives
// and repeats), its faults, and the patterns that make backtracking engines
// hang or overflow their stack.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simdriver/bench/dialogue_pattern.h"

namespace {

using orvane::sim::DialoguePattern;

constexpr const char* kNone = "\x01(none)";  // a group that took no part

struct MatchCase {
  const char* name;
  const char* pattern;
  std::string unit;
  bool matches;
  std::vector<std::string> groups = {};  // $1, $2, ...; kNone for a group that took no part
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, AsDocumented) {
  const MatchCase& c = GetParam();
  std::string problem;
  const std::optional<DialoguePattern> pattern = DialoguePattern::compile(c.pattern, &problem);
  ASSERT_TRUE(pattern) << problem;
  const std::optional<DialoguePattern::Groups> groups = pattern->match(c.unit);
  ASSERT_EQ(groups.has_value(), c.matches);
  if (!groups) return;
  ASSERT_EQ((*groups)[0], c.unit);
  ASSERT_EQ(groups->size(), c.groups.size() + 1);
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    if (c.groups[g] == kNone) {
      EXPECT_FALSE((*groups)[g + 1]) << "group " << g + 1;
    } else {
      ASSERT_TRUE((*groups)[g + 1]) << "group " << g + 1;
      EXPECT_EQ(*(*groups)[g + 1], c.groups[g]) << "group " << g + 1;
    }
  }
}

const std::string digits24 = std::string(24, '1');
const std::string longString = "DISP:TEXT \"" + std::string(3000, 'a') + "\"\"" + std::string(1000, 'b') + "\"";
const std::string deepUnit = "DEEP " + std::string(4091, 'A');

const MatchCase matchCases[] = {
    {"Literal", "SYST:VERS\\?", "SYST:VERS?", true},
    {"IgnoresCase", "syst:VERS\\?", "Syst:vers?", true},
    {"WholeUnitOnly", "VOLT", "VOLT 1", false},
    {"NotAPrefix", "VOLT 1", "VOLT", false},
    {"Groups", "CHAN(\\d):(VOLT|CURR)\\?", "chan2:curr?", true, {"2", "curr"}},
    {"EscapedParentheses", "ROUT:CLOS \\(@(\\d+)\\)", "ROUT:CLOS (@101)", true, {"101"}},
    {"GroupNotTaken", "(A)|(B)", "B", true, {kNone, "B"}},
    {"NonCapturing", "(?:A|B)+(C)", "ABAC", true, {"C"}},
    {"LastIteration", "(?:(A)|B)+", "AB", true, {"A"}},
    {"FirstAlternativeWins", "(A|AB)(C|BCD)(D*)", "ABCD", true, {"A", "BCD", ""}},
    {"GreedyTakesMost", "(A*)(A*)", "AAA", true, {"AAA", ""}},
    {"LazyTakesLeast", "(A*?)(A*)", "AAA", true, {"", "AAA"}},
    {"LazyStillWholeUnit", "(A+?)", "AAA", true, {"AAA"}},
    {"OptionalLazy",
     "(A?"
     "?)(A?)",
     "A",
     true,
     {"", "A"}},
    {"CountExact", "A{3}", "AAA", true},
    {"CountExactTooFew", "A{3}", "AA", false},
    {"CountRange", "SN1\\d{1,3}", "SN1234", true},
    {"CountRangeTooMany", "SN1\\d{1,3}", "SN12345", false},
    {"CountAtLeast", "(AB){2,}", "ABABAB", true, {"AB"}},
    {"CountAtLeastTooFew", "(AB){2,}", "AB", false},
    {"DotNotLineEnd", "A.B", "A\nB", false},
    {"DotAnyOther", "A.B",
     "A\xFF"
     "B",
     true},
    {"AnyByteSet", "[\\s\\S]*", std::string("\n\r\0\xFF", 4), true},
    {"ClassRange", "[A-C]+", "abcCBA", true},
    {"ClassNegated", "[^A-C]+", "xyz", true},
    {"ClassNegatedIgnoresCase", "[^a]", "A", false},
    {"ClassDashAtEnd", "[A-]+", "A-a", true},
    {"ClassEscapes", "[\\d\\-.]+", "-1.5", true},
    {"ClassBackspace", "[\\b]", "\b", true},
    {"PosixClass", "[[:xdigit:]]+", "0aF9", true},
    {"PosixClassNot", "[[:digit:]]", "x", false},
    {"EmptyClassMatchesNothing", "[]A]", "A]", false},
    {"HexEscapes", "\\x41\\u0042\\cJ", "AB\n", true},
    {"Nul", "A\\0", std::string("A\0", 2), true},
    {"WordBoundary", "\\bON\\b.*", "ON OFF", true},
    {"WordBoundaryInside", "O\\bN", "ON", false},
    {"NotWordBoundary", "O\\BN", "ON", true},
    {"Anchors", "^VOLT$", "VOLT", true},
    {"AnchorInside", "A^B", "AB", false},
    {"EmptyAlternative", "A(|B)C", "AC", true, {""}},
    {"EmptyRepeatEnds", "(A*)*B", "AAB", true, {"AA"}},
    {"EmptyPattern", "", "", true},
    {"BracesLiteralElsewhere", "A}]", "A}]", true},
    {"GroupsPastNineKept",
     "(A)(B)(C)(D)(E)(F)(G)(H)(I)(J)",
     "ABCDEFGHIJ",
     true,
     {"A", "B", "C", "D", "E", "F", "G", "H", "I"}},
    {"FromTraceUpload", "CURV\\s*#[\\s\\S]*", std::string("CURV #14\n;\0\xFF", 12), true},
    // Backtracking engines hang on these, or overflow their stack.
    {"NestedRepeatHangs", "LIST (\\d+,?)+;?", "LIST " + digits24 + "x", false},
    {"NestedRepeatMatches", "LIST (\\d+,?)+;?", "LIST " + digits24, true, {digits24}},
    {"QuotedStringLong",
     "DISP:TEXT \"(([^\"]|\"\")*)\"",
     longString,
     true,
     {longString.substr(11, longString.size() - 12), "b"}},
    {"DeepRepeatLong", "DEEP ((A|B)C?)*", deepUnit, true, {"A", "A"}},
    {"ExponentialClassic", "(A|AA)*B", std::string(4000, 'A'), false},
    {"StarOfStar", "(A*)*", std::string(4096, 'A'), true, {std::string(4096, 'A')}},
};
INSTANTIATE_TEST_SUITE_P(Patterns, PatternMatch, ::testing::ValuesIn(matchCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  std::string pattern;
  const char* reason;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class PatternFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PatternFault, IsRefused) {
  std::string problem;
  EXPECT_FALSE(DialoguePattern::compile(GetParam().pattern, &problem));
  EXPECT_NE(problem.find(GetParam().reason), std::string::npos) << problem;
}

const FaultCase faultCases[] = {
    {"OpenGroup", "A(", "'(' without ')'"},
    {"CloseWithoutOpen", "A)", "')' without '('"},
    {"OpenBracket", "[AB", "'[' without ']'"},
    {"BackReference", "(A)\\1", "back-references"},
    {"Lookahead", "(?=A)A", "lookahead"},
    {"NegativeLookahead", "(?!B)A", "lookahead"},
    {"NamedGroup", "(?<n>A)", "'(?' that is not '(?:'"},
    {"NothingToRepeat", "*A", "nothing before it to repeat"},
    {"RepeatOfRepeat", "A**", "a repeat of a repeat"},
    {"RepeatOfAssertion", "^*A", "after an assertion"},
    {"BraceNotACount", "A{", "does not start a repeat count"},
    {"BraceWithoutMin", "A{,2}", "does not start a repeat count"},
    {"CountsReversed", "A{3,1}", "m below n"},
    {"CountTooLarge", "A{1,44444444444444444444}", "repeat count above 1000"},
    {"ProgramTooLarge", "(A{1000}){1000}", "a program above 5000 steps"},
    {"PatternTooLong", std::string(6000, 'A'), "a program above 5000 steps"},
    {"RangeReversed", "[Z-A]", "end comes before its start"},
    {"RangeOfClass", "[\\d-Z]", "a range of a class"},
    {"UnknownClass", "[[:colour:]]", "is not a class"},
    {"UnknownEscape", "\\q", "\\q is not an escape"},
    {"OctalEscape", "\\01", "octal escape"},
    {"ShortHex", "\\x4", "needs 2 hex digits"},
    {"WideUnicode", "\\u0100", "matches no byte"},
    {"TrailingBackslash", "A\\", "at the end"},
    {"TooDeep", std::string(60, '(') + std::string(60, ')'), "nested deeper than 50"},
    {"VeryDeep", std::string(100000, '('), "nested deeper than 50"},
};
INSTANTIATE_TEST_SUITE_P(Patterns, PatternFault, ::testing::ValuesIn(faultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
