// What the prompt offers besides running lines, on the fake class: the
// names Tab may complete, the hint for a method without its object, the
// nearest names, and the summary taken from a method reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/interactive/prompt_help.h"
#include "host/script/parser.h"
#include "tests/host/fake_class.h"

namespace orvane::testing {
namespace {

// Two entries, each headed by a declaration in backquotes. Echo's summary breaks over two lines
// and a second paragraph follows, so the help tests show that the lines are joined with a space
// and that the text stops at the blank line.
constexpr std::string_view kReference =
    "# Reference\n\n### `Echo(text as String) as Integer`\n\nSends the text back\nand counts it.\n\n"
    "Calls Echo.\n\n### `Add(a as Integer, b as Integer ) as Integer`\n\nAdds.\n";

// The members are built in this order: the interpreter needs out, and help needs the interpreter.
// The constructor declares b, total and text only after help exists, so completions and hints that
// name them show that help looks at the interpreter's variables when it is asked.
struct HelpFixture : ::testing::Test {
  std::ostringstream out;
  script::Interpreter interpreter{fakeClasses(), out};
  host::PromptHelp help{fakeClasses().front(), interpreter, kReference};
  HelpFixture() {
    interpreter.setInteractive(true);
    interpreter.run(script::parseProgram("Dim b As New Bench\nDim total As Integer\nDim text As String", "t"));
  }
};

struct CompletionCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  const char* before;  // the line up to the cursor
  // Counted from 0, and after a dot it is the member's first letter: in "Print b.E" the E stands
  // at 8.
  std::size_t wordStart;
  // In any order, since the test sorts them.
  std::vector<std::string> candidates;
};

void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }

const CompletionCase kCompletions[] = {
    {"MembersOfAnInstance", "Print b.E", 8, {"ECFG_GPIB", "EDVR_GPIB", "EABO_GPIB", "END_GPIB", "ERR_GPIB", "Echo"}},
    {"ConstantsOfTheClass", "x = Bench.T", 10, {"T10s_GPIB", "TIMO_GPIB"}},
    {"VariablesAndTheClass", "Print to", 6, {"total"}},
    {"CaseDoesNotMatter", "Print B", 6, {"Bench", "b"}},
    {"NothingAfterAnIntegerVariable", "Print total.E", 12, {}},
};

// HelpFixture is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class Completion : public HelpFixture, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(Completion, OffersTheNamesThatFit) {
  const CompletionCase& c = GetParam();
  platform::Completion completion = help.complete(c.before);
  std::vector<std::string> expected = c.candidates;
  // Only the expected names are sorted, so complete() itself must return its names in byte order,
  // capitals first: ERR_GPIB comes before Echo.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(completion.wordStart, c.wordStart);
  EXPECT_EQ(completion.candidates, expected);
}

INSTANTIATE_TEST_SUITE_P(Prompt, Completion, ::testing::ValuesIn(kCompletions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpFixture, HintsAtTheObjectForAMethodWrittenAlone) {
  // No variable is called hello, so the hint puts the word in quotes as text.
  EXPECT_EQ(help.objectHint("Echo hello"),
            "Echo is a method of Bench: call it on an instance, b.Echo(\"hello\")  (Echo(text as String) as Integer)");
  EXPECT_EQ(help.objectHint("Echo text"),
            "Echo is a method of Bench: call it on an instance, b.Echo(text)  "
            "(Echo(text as String) as Integer)");  // a String variable stays
  // Only the start of the hint is compared. A missing hint becomes "", where rfind gives npos and
  // not 0, so the check fails without an exception.
  EXPECT_EQ(help.objectHint("Add(1, 2)")
                .value_or("")
                .rfind("Add is a method of Bench: call it on an instance, b.Add(1, 2)", 0),
            0u);
  // A call that already has its object, an assignment and a statement get no hint.
  EXPECT_FALSE(help.objectHint("b.Echo(\"x\")"));
  EXPECT_FALSE(help.objectHint("total = 1"));
  EXPECT_FALSE(help.objectHint("Print 1"));
}

TEST_F(HelpFixture, HelpShowsTheDeclarationWithItsSummaryAndNearestNames) {
  EXPECT_EQ(help.help("help b.Echo"),
            "Echo(text as String) as Integer\n  Sends the text back and counts it.\n"
            "  call it as b.Echo(...)\n");
  // Spaces around the command and its case are ignored, and T10s finds T10s_GPIB without its
  // ending.
  EXPECT_EQ(help.help("  HELP T10s  "), "T10s_GPIB = 13\n  one of the timeouts (ibdev, ibtmo)\n");
  // The language's words and the class's methods come before its constants.
  EXPECT_EQ(help.help("help Ech"), "Bench has no method, property or constant 'Ech'; nearest: Each Echo\n");
  EXPECT_EQ(help.help("help Sqr"), "Bench has no method, property or constant 'Sqr'; nearest: Str Sqrt\n");
  // The wording of the error picks the names to search: an unknown function is matched with the
  // language's words and the class's methods, a missing member of Bench with the class's own
  // names. So Bim leads to Dim and Bin here, but to BIN_GPIB below.
  EXPECT_EQ(help.nearestHint("unknown function 'Bim'"), "; nearest: Dim Bin");
  EXPECT_EQ(help.nearestHint("Bench has no method, property or constant 'Bim'"), "; nearest: BIN_GPIB");
  // The command must be the whole word help, or a script line that starts with helper would be
  // taken for it.
  EXPECT_FALSE(help.help("helper = 1"));
  EXPECT_EQ(help.nearestHint("unknown function 'Ad'"), "; nearest: Add");
  EXPECT_EQ(help.nearestHint("unknown name 'x': declare it with Dim first"), "");
}

// A status bit and an error code as the status page's tables give them.
constexpr std::string_view kStatusReference =
    "| Bit | Constant | `StateString` shows | Means, and what to do |\n|---|---|---|---|\n"
    "| &h4000 | `TIMO_GPIB` | \"Time limit exceeded\" | The call ran past its time limit. Raise it with `ibtmo`. |\n"
    "\n| Code | Constant | `StateString` shows | Cause | What to do |\n|---|---|---|---|---|\n"
    "| 6 | `EABO_GPIB` | \"I/O operation aborted\" | The time limit ended the I/O. | Clear the device. |\n";

TEST(StatusHelp, ShowsTheMeaningCauseAndWhatToDoOfTheStatusPage) {
  std::ostringstream out;
  script::Interpreter interpreter{fakeClasses(), out};
  host::PromptHelp help{fakeClasses().front(), interpreter, kReference, kStatusReference};
  EXPECT_EQ(help.help("help EABO"),
            "EABO_GPIB = 6\n  iberr 6, shown as \"I/O operation aborted\"\n"
            "  Cause: The time limit ended the I/O.\n  What to do: Clear the device.\n");
  // The first line gives the constant in decimal and the second gives the bit as the table writes
  // it: &h4000 is 16384.
  EXPECT_EQ(help.help("help TIMO_GPIB"),
            "TIMO_GPIB = 16384\n  ibsta bit &h4000, shown as \"Time limit exceeded\"\n"
            "  The call ran past its time limit. Raise it with `ibtmo`.\n");
  // A constant the tables do not hold keeps its group.
  EXPECT_EQ(help.help("help T10s"), "T10s_GPIB = 13\n  one of the timeouts (ibdev, ibtmo)\n");
}

struct WordHelpCase {
  // Also the name of the test, so each word may appear once in the table.
  const char* word;
  const char* text;
};

class LanguageHelp : public HelpFixture, public ::testing::WithParamInterface<WordHelpCase> {};

TEST_P(LanguageHelp, ShowsTheSyntaxAndWhatItDoes) {
  // The whole text is compared, with its last line end.
  EXPECT_EQ(help.help(std::string("help ") + GetParam().word), GetParam().text);
}

const WordHelpCase kWordHelp[] = {
    {"Len", "Len(s)\n  the number of bytes of s\n"},
    {"print", "Print value [, value ...]\n  prints the values one after the other and a line end; ? is short for it\n"},
    {"Val", "Val(s)\n  the number at the start of s, as a Double (also &h, &o, &b)\n"},
    {"Select",
     "Select Case value / Case v1, v2 | Case a To b | Case Is > v | Case Else / End Select\n"
     "  runs the first Case that matches the value\n"},
};

INSTANTIATE_TEST_SUITE_P(Prompt, LanguageHelp, ::testing::ValuesIn(kWordHelp),
                         [](const auto& info) { return std::string(info.param.word); });

// Every word the language reserves, and every built-in function, has its help.
TEST_F(HelpFixture, EveryBuiltinHasHelp) {
  for (const char* name :
       {"Chr",        "Asc",          "Left",      "Mid",       "Right",       "InStr",    "Hex",   "Str",
        "ReplaceAll", "Replace",      "CDbl",      "CStr",      "Format",      "Round",    "Floor", "Ceil",
        "Abs",        "Sqrt",         "Min",       "Max",       "Exp",         "Log",      "Trim",  "LTrim",
        "RTrim",      "Uppercase",    "Lowercase", "NthField",  "CountFields", "Split",    "Join",  "StrComp",
        "UBound",     "Microseconds", "Ticks",     "EndOfLine", "Dim",         "Const",    "For",   "While",
        "Do",         "Exit",         "Continue",  "Return",    "Sub",         "Function", "Redim", "If"}) {
    const auto text = help.help(std::string("help ") + name);
    // Stops at the first word without an answer, because the next check reads through the
    // optional.
    ASSERT_TRUE(text.has_value());
    // An unknown name also gets an answer, the "has no method" line with the nearest names, so
    // having a value does not yet prove that the word has help.
    EXPECT_EQ(text->find("has no method"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace orvane::testing
