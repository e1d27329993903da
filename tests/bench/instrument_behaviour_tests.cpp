// The behaviour a bench entry gives an instrument: dialogues, properties with
// limits, readings and binary blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "simdriver/bench/instrument.h"
#include "tests/bench/instrument_harness.h"

namespace orvane::sim::testing {
namespace {

// Steps run in order on one instrument, so a setting, a queued error or a place in a sequence
// carries over from one step to the next.
struct Exchange {
  const char* name;
  std::vector<std::pair<std::string, std::string>> steps;  // message, response expected ("" for none)
};

void PrintTo(const Exchange& exchange, std::ostream* out) { *out << exchange.name; }

void runExchange(const std::string& bench, const Exchange& exchange) {
  Harness harness(bench);
  ASSERT_TRUE(harness.loaded());
  for (const auto& [message, response] : exchange.steps)
    EXPECT_EQ(harness.query(message), response) << "after " << message;
}

std::string nameOf(const ::testing::TestParamInfo<Exchange>& info) { return info.param.name; }

const char* dialogueBench = R"bench(
[[instrument]]
name = "box"
primary_address = 3

  [[instrument.dialogue]]
  message = "SYST:VERS?"
  response = "1999.0"

  [[instrument.dialogue]]
  pattern = 'ROUT:CLOS \(@(\d+)\)'

  [[instrument.dialogue]]
  pattern = 'CHAN(\d):(VOLT|CURR)\?'
  response = "channel $1 reads $2, $$5 each"

  [[instrument.dialogue]]
  message = "*IDN?"
  response = "overridden"

  [[instrument.dialogue]]
  pattern = 'SN12345678901\d{1,3}'
  response = "serial"

  [[instrument.dialogue]]
  pattern = 'DISP:TEXT "(([^"]|"")*)"'
  response = "shown $2"

  [[instrument.dialogue]]
  message = 'NOTE "a;b"'
  response = "noted"

  [[instrument.dialogue]]
  pattern = 'LIST (\d+,?)+;?'
  response = "listed"

  [[instrument.dialogue]]
  message = "[A:][B:][C:][D:][E:][F:][G:][H:][I:][J:][K:][L:][M:][N:][O:][P:][Q:][R:][S:][T:][U:][V:][W:][X:][Y:][Z:][AA:][AB:][AC:][AD:][AE:][AF:][AG:][AH:][AI:][AJ:][AK:][AL:][AM:][AN:]DEEP?"
  response = "deep"
)bench";

class DialogueTest : public ::testing::TestWithParam<Exchange> {};
TEST_P(DialogueTest, Answers) { runExchange(dialogueBench, GetParam()); }

const Exchange dialogueExchanges[] = {
    {"ExactText", {{"SYST:VERS?", "1999.0\n"}}},
    {"ExactTextIgnoresCase", {{"syst:vers?", "1999.0\n"}}},
    {"PatternWithoutResponse", {{"ROUT:CLOS (@12)", ""}, {"SYST:ERR?", "0,\"No error\"\n"}}},
    {"PatternCaptures", {{"CHAN2:CURR?", "channel 2 reads CURR, $5 each\n"}}},
    {"PatternKeepsTheCaseOfCaptures", {{"chan7:volt?", "channel 7 reads volt, $5 each\n"}}},
    {"PatternMustMatchTheWholeUnit", {{"CHAN22:VOLT?", ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
    {"DialogueBeforeCommonCommands", {{"*IDN?", "overridden\n"}}},
    {"DialoguesInOneMessage", {{"SYST:VERS?;CHAN1:VOLT?", "1999.0;channel 1 reads VOLT, $5 each\n"}}},
    {"PatternWithALongNumber", {{"SN123456789012", "serial\n"}}},
    // Units that take a backtracking matcher exponential time or all of its stack.
    {"PatternOverALongQuotedStringUnmatched",
     {{"DISP:TEXT \"" + std::string(4000, 'a') + "\"x", ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
    {"PatternOverALongQuotedString", {{"DISP:TEXT \"" + std::string(4000, 'a') + "\"\"z\"", "shown z\n"}}},
    {"PatternWithNestedRepeats", {{"LIST " + std::string(40, '1') + "x", ""}, {"LIST 1,22,333;", "listed\n"}}},
    {"PatternBeyondTheLengthGuard",
     {{"LIST " + std::string(4092, '1'), ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
    {"MessageWithASemicolonInAString", {{"NOTE \"a;b\"", "noted\n"}}},
    {"ManyOptionalNodes", {{"AN:DEEP?", "deep\n"}, {"A:C:AN:DEEP?", "deep\n"}, {"C:A:DEEP?", ""}}},
};
INSTANTIATE_TEST_SUITE_P(Instrument, DialogueTest, ::testing::ValuesIn(dialogueExchanges), nameOf);

// Dialogues of every kind mixed: whichever way they are looked up, the first
// in the file that matches answers.
const char* dialogueOrderBench = R"(
[[instrument]]
name = "box"
primary_address = 3

  [[instrument.dialogue]]
  message = "VOLTage 1"
  response = "long form, first"

  [[instrument.dialogue]]
  message = "VOLT 1"
  response = "short form, second"

  [[instrument.dialogue]]
  pattern = 'VOLT 2'
  response = "pattern, first"

  [[instrument.dialogue]]
  message = "VOLT 2"
  response = "message, second"

  [[instrument.dialogue]]
  message = "CURR 1"
  response = "message, first"

  [[instrument.dialogue]]
  pattern = 'CURR \d'
  response = "pattern, second"

  [[instrument.dialogue]]
  message = "CURR 3"
  response = "message, third"
)";

class DialogueOrderTest : public ::testing::TestWithParam<Exchange> {};
TEST_P(DialogueOrderTest, FirstInTheFileAnswers) { runExchange(dialogueOrderBench, GetParam()); }

const Exchange dialogueOrderExchanges[] = {
    {"NotationBeforePlain", {{"VOLT 1", "long form, first\n"}, {"voltage 1", "long form, first\n"}}},
    {"LeadingColon", {{":VOLT 1", "long form, first\n"}, {":CURR 1", "message, first\n"}}},
    {"PatternBeforeMessage", {{"VOLT 2", "pattern, first\n"}}},
    {"MessageBeforePattern", {{"CURR 1", "message, first\n"}, {"CURR 2", "pattern, second\n"}}},
    {"PatternBeforeLaterMessage", {{"CURR 3", "pattern, second\n"}}},
    {"RestMustBeEqual", {{"CURR 10", ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Instrument, DialogueOrderTest, ::testing::ValuesIn(dialogueOrderExchanges), nameOf);

// The default 'fixed' is answered as FIXED, the spelling in choices. 'steps' has no set header, so
// STEP 3 is an undefined header, not a refused value.
const char* propertyBench = R"(
[[instrument]]
name = "psu"
primary_address = 5

  [[instrument.property]]
  name = "voltage"
  set = "VOLT"
  get = "VOLT?"
  default = 1.5
  min = 0.0
  max = 30.0
  format = "%.3f"

  [[instrument.property]]
  name = "output"
  set = "OUTP"
  get = "OUTP?"
  default = false

  [[instrument.property]]
  name = "mode"
  set = "MODE"
  get = "MODE?"
  default = "fixed"
  choices = ["FIXED", "TRACK"]

  [[instrument.property]]
  name = "steps"
  get = "STEP?"
  default = 7
  format = "%d steps"
)";

class PropertyTest : public ::testing::TestWithParam<Exchange> {};
TEST_P(PropertyTest, Answers) { runExchange(propertyBench, GetParam()); }

// A refused value leaves the old one in place: after VOLT 30.001 the answer is still 1.500, while
// 30 and 0 are accepted because the limits are inclusive. The *ESR? of 144 is 128, the power-on
// bit, plus 16, the execution error bit.
const Exchange propertyExchanges[] = {
    {"Default", {{"VOLT?", "1.500\n"}}},
    {"SetThenGet", {{"VOLT 12.25", ""}, {"VOLT?", "12.250\n"}}},
    {"AtTheLimits", {{"VOLT 30", ""}, {"VOLT?", "30.000\n"}, {"VOLT 0", ""}, {"VOLT?", "0.000\n"}}},
    {"AboveTheLimit",
     {{"VOLT 30.001", ""}, {"VOLT?", "1.500\n"}, {"SYST:ERR?", "-222,\"Data out of range\"\n"}, {"*ESR?", "144\n"}}},
    {"BelowTheLimit", {{"VOLT -1", ""}, {"SYST:ERR?", "-222,\"Data out of range\"\n"}}},
    {"MinMaxDefault",
     {{"VOLT MAX", ""},
      {"VOLT?", "30.000\n"},
      {"volt min", ""},
      {"VOLT?", "0.000\n"},
      {"VOLT DEF", ""},
      {"VOLT?", "1.500\n"}}},
    {"NotANumber", {{"VOLT abc", ""}, {"SYST:ERR?", "-104,\"Data type error\"\n"}}},
    {"Missing", {{"VOLT", ""}, {"SYST:ERR?", "-109,\"Missing parameter\"\n"}}},
    {"GetterTakesNoParameter", {{"VOLT? 3", ""}, {"SYST:ERR?", "-108,\"Parameter not allowed\"\n"}}},
    {"ResetRestoresDefaults",
     {{"VOLT 3;OUTP ON;MODE TRACK", ""}, {"*RST", ""}, {"VOLT?;OUTP?;MODE?", "1.500;0;FIXED\n"}}},
    {"Boolean", {{"OUTP ON", ""}, {"OUTP?", "1\n"}, {"OUTP 0", ""}, {"OUTP?", "0\n"}}},
    {"BooleanBadValue", {{"OUTP MAYBE", ""}, {"SYST:ERR?", "-224,\"Illegal parameter value\"\n"}}},
    {"ChoiceCanonicalSpelling", {{"MODE?", "FIXED\n"}, {"mode track", ""}, {"MODE?", "TRACK\n"}}},
    {"ChoiceAsStringData", {{"MODE \"track\"", ""}, {"MODE?", "TRACK\n"}, {"MODE 'FIXED'", ""}, {"MODE?", "FIXED\n"}}},
    {"ChoiceQuotedNotListed", {{"MODE \"SLOW\"", ""}, {"SYST:ERR?", "-224,\"Illegal parameter value\"\n"}}},
    {"ChoiceWithUnpairedQuote", {{"MODE \"TRACK", ""}, {"MODE?", "FIXED\n"}}},
    {"ChoiceNotListed", {{"MODE SLOW", ""}, {"MODE?", "FIXED\n"}, {"SYST:ERR?", "-224,\"Illegal parameter value\"\n"}}},
    {"GetOnlyWithIntegerFormat",
     {{"STEP?", "7 steps\n"}, {"STEP 3", ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Instrument, PropertyTest, ::testing::ValuesIn(propertyExchanges), nameOf);

const char* readingBench = R"(
[[instrument]]
name = "dmm"
primary_address = 22

  [[instrument.reading]]
  query = "FIX?"
  value = 1.25
  format = "%+.3E"

  [[instrument.reading]]
  query = "SEQ?"
  sequence = [1, 2, 3]

  [[instrument.reading]]
  query = "RAND?"
  range = [4.5, 4.75]
  format = "%.6f"
)";

class ReadingTest : public ::testing::TestWithParam<Exchange> {};
TEST_P(ReadingTest, Answers) { runExchange(readingBench, GetParam()); }

// *RST puts a reading's sequence back to its start; a dialogue's sequence, tested further down,
// keeps its place instead.
const Exchange readingExchanges[] = {
    {"Fixed", {{"FIX?", "+1.250E+00\n"}, {"FIX?", "+1.250E+00\n"}}},
    {"SequenceCycles", {{"SEQ?", "1\n"}, {"SEQ?", "2\n"}, {"SEQ?", "3\n"}, {"SEQ?", "1\n"}}},
    {"ResetRestartsTheSequence", {{"SEQ?", "1\n"}, {"*RST", ""}, {"SEQ?", "1\n"}}},
    {"TakesNoParameter", {{"FIX? 2", ""}, {"SYST:ERR?", "-108,\"Parameter not allowed\"\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Instrument, ReadingTest, ::testing::ValuesIn(readingExchanges), nameOf);

// Fifty draws must stay within 4.5 and 4.75, ends included, and give at least two different texts,
// so a source stuck at one value fails.
TEST(Reading, RandomStaysWithinItsRangeAndVaries) {
  Harness harness(readingBench);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string text = harness.query("RAND?");
    ASSERT_EQ(text.back(), '\n');
    double value = std::strtod(text.c_str(), nullptr);
    EXPECT_GE(value, 4.5);
    EXPECT_LE(value, 4.75);
    seen.insert(text);
  }
  EXPECT_GT(seen.size(), 1u);
}

// The fixed bytes include 0a and 3b, a newline and a semicolon, so a block cut or split at such
// bytes would show. 'upload' names the header that replaces the bytes CURV? answers with.
const char* blockBench = R"(
[[instrument]]
name = "scope"
primary_address = 7

  [[instrument.block]]
  query = "CURV?"
  hex = "00 0a 80 FF 3b"
  upload = "CURV"

  [[instrument.block]]
  query = "RAMP?"
  pattern = "ramp"
  length = 300
)";

// Builds the text byte by byte because a string made from a plain literal would end at the first
// zero byte.
std::string binary(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

TEST(Block, FixedBytesComeByteExactWithTheirHeader) {
  Harness harness(blockBench);
  EXPECT_EQ(harness.query("CURV?"), "#15" + binary({0x00, 0x0A, 0x80, 0xFF, 0x3B}) + "\n");
}

// 300 is more than 256, so the ramp has to wrap: byte 255 is followed by 0 and the last one is 299
// - 256 = 43. The header has three length digits, hence #3300.
TEST(Block, RampPatternHasEveryByteValue) {
  Harness harness(blockBench);
  std::string expected = "#3300";
  for (int i = 0; i < 300; ++i) expected += static_cast<char>(i % 256);
  EXPECT_EQ(harness.query("RAMP?"), expected + "\n");
}

TEST(Block, UploadWithTerminatorsAndSeparatorsInsideComesBackWhole) {
  Harness harness(blockBench);
  std::string data = binary({'\n', ';', 0x00, 0xFE, '"', '#', '\n'});
  // The terminator inside the block does not end the message; the one after it does.
  harness.instrument().receive(bytesOf("CURV #17" + data + "\n"), false, 0);
  EXPECT_EQ(harness.query("SYST:ERR?"), "0,\"No error\"\n");
  EXPECT_EQ(harness.query("CURV?"), "#17" + data + "\n");
}

// The first block is split inside its header: '#2' and '03' join to a length of 3, which the
// newline, A and B fill, and the next newline ends the message. The answer has a header of its
// own, #13, not the one sent.
TEST(Block, UploadArrivingInPiecesAndIndefiniteLength) {
  Harness harness(blockBench);
  Instrument& scope = harness.instrument();
  scope.receive(bytesOf("CURV #2"), false, 0);
  scope.receive(bytesOf("03\nA"), false, 0);
  scope.receive(bytesOf("B"), false, 0);
  scope.receive(bytesOf("\n"), false, 0);
  EXPECT_EQ(harness.query("CURV?"), "#13\nAB\n");
  // #0: the block runs to the end of the message, which only EOI ends.
  scope.receive(bytesOf("CURV #0x\ny"), false, 0);
  // The newline that comes with EOI closes the message and is not data, so x, newline and y make a
  // block of 3.
  scope.receive(bytesOf("\n"), true, 0);
  EXPECT_EQ(harness.query("CURV?"), "#13x\ny\n");
}

// Recorded answers: the same query answered differently each time, in turn.
const std::string recordedBench = R"(
[[instrument]]
name = "rec"
primary_address = 3
  [[instrument.dialogue]]
  message = "FETC?"
  sequence = ["1.5", "1.6", "1.7"]
  [[instrument.block]]
  query = "CURV?"
  hex = ["00 0A", "FF"]
  upload = "CURV"
)";

// The answers cycle through 1.5, 1.6 and 1.7. *RST after the first does not rewind, and two
// queries in one message take two entries, so the fourth answer is 1.5 again.
TEST(Sequence, DialogueAnswersInTurnThenAgainAndKeepsItsPlaceThroughReset) {
  Harness harness(recordedBench);
  EXPECT_EQ(harness.query("FETC?"), "1.5\n");
  harness.send("*RST");
  EXPECT_EQ(harness.query("FETC?;FETC?"), "1.6;1.7\n");
  EXPECT_EQ(harness.query("FETC?"), "1.5\n");
}

// The third answer repeats the first because the two blocks cycle. An upload replaces the whole
// list, not one entry, so abc comes back twice in a row.
TEST(Sequence, BlockAnswersInTurnUntilAnUploadReplacesThem) {
  Harness harness(recordedBench);
  EXPECT_EQ(harness.query("CURV?"), "#12" + binary({0x00, 0x0A}) + "\n");
  EXPECT_EQ(harness.query("CURV?"), "#11" + binary({0xFF}) + "\n");
  EXPECT_EQ(harness.query("CURV?"), "#12" + binary({0x00, 0x0A}) + "\n");
  harness.send("CURV #13abc");
  EXPECT_EQ(harness.query("CURV?"), "#13abc\n");
  EXPECT_EQ(harness.query("CURV?"), "#13abc\n");
}

// The header promises five bytes and two arrive before the message ends. The upload is refused as
// a whole, and CURV? still gives the configured bytes.
TEST(Block, ShortUploadIsABlockDataError) {
  Harness harness(blockBench);
  harness.send("CURV #15ab");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-160,\"Block data error\"\n");
  EXPECT_EQ(harness.query("CURV?"), "#15" + binary({0x00, 0x0A, 0x80, 0xFF, 0x3B}) + "\n");
}

}  // namespace
}  // namespace orvane::sim::testing
