// The trace record format: names, the text line, and the JSON form read back.
#include <gtest/gtest.h>

#include "iotrace/call_text.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace {
namespace {

// Names run from the highest bit down: 0xC120 is 0x8000 ERR, 0x4000 TIMO, 0x0100 CMPL and 0x0020
// CIC. A status with no bits keeps its empty brackets, and an error without a name falls back to
// its number.
TEST(TraceNames, StatusBitsAndErrors) {
  EXPECT_EQ(statusText(0x2100), "0x2100 (END CMPL)");
  EXPECT_EQ(statusText(0xC120), "0xC120 (ERR TIMO CMPL CIC)");
  EXPECT_EQ(statusText(0), "0x0000 ()");
  EXPECT_EQ(errorName(6), "EABO");
  EXPECT_EQ(errorName(21), "ELCK");
  EXPECT_EQ(errorName(9), "error 9");
}

// The pieces the trace's line and the host's call report share.
TEST(CallText, NamesEveryNameOfACodeAndNothingForAnUnnamedOne) {
  // Code 24 is listed twice with another code in between, so the search must go through the whole
  // table; its names are joined by a slash in table order.
  const CodeName errors[] = {{24, "WCFG"}, {6, "EABO"}, {24, "ECFG"}};
  std::string out = "iberr ";
  EXPECT_TRUE(appendErrorName(out, 24, errors));
  EXPECT_EQ(out, "iberr WCFG/ECFG");
  out = "iberr ";
  // On a false result the text is left as it was, so the caller can add a fallback of its own
  // without removing anything.
  EXPECT_FALSE(appendErrorName(out, 9, errors));
  EXPECT_EQ(out, "iberr ");
  EXPECT_FALSE(appendBitNames(out, 0, statusBitNames()));
  EXPECT_EQ(out, "iberr ");
  // 0x8001 is ERR (0x8000) and DCAS (0x0001). Bit names are parted by spaces, unlike the several
  // names of one error code.
  EXPECT_TRUE(appendBitNames(out, 0x8001, statusBitNames()));
  EXPECT_EQ(out, "iberr ERR DCAS");
}

// The digit count is a minimum: 0xFFFF8000 keeps its eight digits although four are asked for,
// while 5 is padded to 05. With no notation given, the 0x form is used.
TEST(CallText, WritesHexInEitherNotation) {
  std::string out;
  appendHex(out, 0x2100, 4, HexNotation::Basic);
  out += ' ';
  appendHex(out, std::uint32_t{0xFFFF8000}, 4, HexNotation::Basic);
  out += ' ';
  appendHex(out, 5, 2);
  EXPECT_EQ(out, "&h2100 &hFFFF8000 0x05");
}

// Quote, backslash and the common control characters get short escapes; other unprintable bytes,
// 0x7F among them, become \x with two lowercase digits. A zero byte does not end the text.
TEST(TraceNames, BytesQuotedWithEscapes) {
  const std::string text = "a\"b\\\r\n\t";
  EXPECT_EQ(quoteBytes(Bytes(text.begin(), text.end())), "\"a\\\"b\\\\\\r\\n\\t\"");
  EXPECT_EQ(quoteBytes({'A', 0x00, 0xFF, 0x7F}), "\"A\\x00\\xff\\x7f\"");
}

struct Shown {
  const char* name;
  ArgRole role;
  std::int64_t word;
  const char* text;
};

void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.name; }

// Several roles pack two values into one word. Eos 0x140A has the byte 0x0A at the bottom and the
// mode bits REOS (0x0400) and BIN (0x1000) above it; Address 0x6105 is primary 5 in the low byte
// and secondary 0x61 in the next. Values without a name, such as timeout 18 or option 0x99, are
// shown as numbers instead of being refused.
const Shown shownArguments[] = {
    {"TimeoutCode", ArgRole::Timeout, 13, "T10s"},
    {"TimeoutOutOfRange", ArgRole::Timeout, 18, "18"},
    {"EosModeAndByte", ArgRole::Eos, 0x140A, "0x140A (REOS BIN 0x0A)"},
    {"NoEos", ArgRole::Eos, 0, "0x0000"},
    {"Option", ArgRole::Option, 0x03, "IbcTMO"},
    {"UnknownOption", ArgRole::Option, 0x99, "0x0099"},
    {"Mask", ArgRole::Mask, 0x4100, "0x4100 (TIMO CMPL)"},
    {"AddressPrimaryOnly", ArgRole::Address, 22, "22"},
    {"AddressWithSecondary", ArgRole::Address, 0x6105, "5/0x61"},
    {"NoAddress", ArgRole::Address, 0xFFFF, "NOADDR"},
    {"EndModeNewline", ArgRole::EndMode, 1, "NLend"},
    {"EndModeStop", ArgRole::EndMode, 0x100, "NULLend|STOPend"},
    {"NullBuffer", ArgRole::Buffer, 0, "NULL"},
    {"OpaqueWord", ArgRole::Word, 0x1234, "0x00001234"},
};

class ArgumentTextTest : public ::testing::TestWithParam<Shown> {};

// Only the role and the word are set, so these texts come from the word alone, without bytes or an
// address list.
TEST_P(ArgumentTextTest, AsAPersonReadsIt) {
  TraceArgument argument;
  argument.role = GetParam().role;
  argument.word = GetParam().word;
  EXPECT_EQ(argumentText(argument), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Trace, ArgumentTextTest, ::testing::ValuesIn(shownArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// Shared by the text test, the JSON round trip and goodLine below; a changed value here also
// changes the line expected in TraceText.
TraceRecord sendRecord() {
  TraceRecord r;
  r.sequence = 7;
  r.wallTime = "2026-12-24T10:21:27.123456Z";
  r.durationMicros = 12;
  r.simulatedMicros = 2500000;
  r.simulatedDurationMicros = 0;
  r.thread = 2;
  r.entry = "SendList";
  // parseJsonLine checks the number of arguments and their roles against the entry, so this list
  // must keep the parameters of SendList in order. The data holds a zero byte, 0xFF, a quote, a
  // backslash and a newline to exercise the escapes, and its 7 bytes agree with the count.
  r.arguments = {{ArgRole::Board, 0, {}, {}},
                 {ArgRole::AddressList, 0x1000, {}, {22, 0x6105}},
                 {ArgRole::Data, 0x2000, Bytes{'#', '2', 0x00, 0xFF, '"', '\\', '\n'}, {}},
                 {ArgRole::Count, 7, {}, {}},
                 {ArgRole::EndMode, 1, {}, {}}};
  r.hasStatus = true;
  r.ibsta = static_cast<std::int32_t>(0x8100);
  r.iberr = 2;
  // Negative so that the sign is tested in both forms. Neither rendering nor parsing a single line
  // objects to it beside the two received bytes.
  r.ibcntl = -5;
  r.outputs = {{ArgRole::StatusByte, {0x50}}};
  r.received = Bytes{0x01, 0x80};
  return r;
}

// Only the time of day is left of wallTime, and 2500000 simulated microseconds read as 2.500000s.
// The addresses and the data are shown by content, not by their pointer words 0x1000 and 0x2000.
TEST(TraceText, OneLineWithTheCallItsStatusAndItsData) {
  const std::string line = renderText(sendRecord());
  EXPECT_EQ(
      line,
      "#7 10:21:27.123456 t2 sim 2.500000s  SendList(board=0, addrs=[22, 5/0x61], data=\"#2\\x00\\xff\\\"\\\\\\n\", "
      "count=7, mode=NLend)  ibsta 0x8100 (ERR CMPL) iberr ENOL ibcntl -5  received 2 \"\\x01\\x80\"  spr 0x50  (12 "
      "us)\n");
}

TEST(TraceJson, EveryFieldComesBack) {
  const TraceRecord r = sendRecord();
  const std::string json = renderJson(r);
  // The first newline must be the last character. The newline inside the data must not appear raw,
  // or a reader going line by line would see two broken records.
  ASSERT_EQ(json.find('\n'), json.size() - 1) << "one line";
  const ParsedLine parsed = parseJsonLine(json);
  ASSERT_TRUE(parsed.record.has_value()) << parsed.problem;
  const TraceRecord& back = *parsed.record;
  EXPECT_EQ(back.sequence, r.sequence);
  EXPECT_EQ(back.wallTime, r.wallTime);
  EXPECT_EQ(back.durationMicros, r.durationMicros);
  EXPECT_EQ(back.simulatedMicros, r.simulatedMicros);
  EXPECT_EQ(back.thread, r.thread);
  EXPECT_EQ(back.entry, r.entry);
  // Must stop the test on a mismatch, because the loop indexes both lists by the size of the
  // original.
  ASSERT_EQ(back.arguments.size(), r.arguments.size());
  for (std::size_t i = 0; i < r.arguments.size(); ++i) {
    EXPECT_EQ(back.arguments[i].role, r.arguments[i].role);
    EXPECT_EQ(back.arguments[i].word, r.arguments[i].word);
    EXPECT_EQ(back.arguments[i].bytes, r.arguments[i].bytes);
    EXPECT_EQ(back.arguments[i].list, r.arguments[i].list);
  }
  EXPECT_EQ(back.result, r.result);
  EXPECT_EQ(back.ibsta, r.ibsta);
  EXPECT_EQ(back.iberr, r.iberr);
  EXPECT_EQ(back.ibcntl, r.ibcntl);
  EXPECT_EQ(back.received, r.received);
  ASSERT_EQ(back.outputs.size(), 1u);
  EXPECT_EQ(back.outputs[0].role, ArgRole::StatusByte);
  EXPECT_EQ(back.outputs[0].values, r.outputs[0].values);
}

// Only found differs between the cases. The count and the duration keep their defaults, which is
// why the expected texts contain "ibcntl 0" and "(0 us)".
TraceRecord findRecord(std::optional<FoundAddress> found) {
  TraceRecord r;
  r.sequence = 1;
  r.wallTime = "2026-12-24T10:21:27.123456Z";
  r.thread = 1;
  r.entry = "ibfindA";
  r.arguments = {{ArgRole::Name, 0x1000, Bytes{'k', '2', '0', '0', '0'}, {}}};
  r.result = 32;
  r.hasStatus = true;
  r.ibsta = 0x100;
  r.found = found;
  return r;
}

struct Found {
  const char* name;
  std::optional<FoundAddress> found;
  const char* text;  // what the text line ends with, before the duration
  const char* json;  // the member, or "" when there is none
};

void PrintTo(const Found& found, std::ostream* out) { *out << found.name; }

// The secondary address 0x61 appears in decimal here, as 97, unlike in an address argument. A sad
// of 0 is still written for a device, while a board has neither pad nor sad in either form. In
// NotAsked the count and the duration stand side by side, which proves that nothing was put
// between them.
const Found foundAddresses[] = {
    {"Device", FoundAddress{0, 16, 0}, "ibcntl 0  found board 0 pad 16 sad 0  (0 us)",
     R"(,"found":{"board":0,"pad":16,"sad":0})"},
    {"DeviceWithSecondary", FoundAddress{1, 5, 0x61}, "  found board 1 pad 5 sad 97  (0 us)",
     R"(,"found":{"board":1,"pad":5,"sad":97})"},
    {"Board", FoundAddress{0, {}, {}}, "ibcntl 0  found board 0  (0 us)", R"(,"found":{"board":0})"},
    {"NotAsked", std::nullopt, "ibcntl 0  (0 us)", ""},
};

class FoundAddressTest : public ::testing::TestWithParam<Found> {};

TEST_P(FoundAddressTest, ShownAndComesBack) {
  const TraceRecord r = findRecord(GetParam().found);
  const std::string text = renderText(r);
  // The added newline ties the expected text to the end of the line.
  EXPECT_NE(text.find(std::string(GetParam().text) + "\n"), std::string::npos) << text;
  const std::string json = renderJson(r);
  // An empty json means the member must be absent. Searching for the bare word is enough, since
  // the entry name ibfindA does not contain it.
  if (*GetParam().json != '\0') EXPECT_NE(json.find(GetParam().json), std::string::npos) << json;
  else EXPECT_EQ(json.find("found"), std::string::npos) << json;
  const ParsedLine parsed = parseJsonLine(json);
  ASSERT_TRUE(parsed.record.has_value()) << parsed.problem;
  // Presence is compared first; after that one check covers both sides, and the fields can be read
  // without touching an empty optional.
  ASSERT_EQ(parsed.record->found.has_value(), r.found.has_value());
  if (!r.found) return;
  EXPECT_EQ(parsed.record->found->board, r.found->board);
  EXPECT_EQ(parsed.record->found->pad, r.found->pad);
  EXPECT_EQ(parsed.record->found->sad, r.found->sad);
}

INSTANTIATE_TEST_SUITE_P(Trace, FoundAddressTest, ::testing::ValuesIn(foundAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// The quote and the newline in the text must be escaped on the way out and restored on the way
// back.
TEST(TraceJson, NotesComeBack) {
  const ParsedLine parsed = parseJsonLine(renderJson(TraceNote{"2026-12-24T10:00:00.000000Z", "no driver: \"x\"\n"}));
  ASSERT_TRUE(parsed.note.has_value()) << parsed.problem;
  EXPECT_EQ(parsed.note->text, "no driver: \"x\"\n");
}

struct Garbled {
  const char* name;
  std::string line;
  const char* problem;  // a part of the reason
};

void PrintTo(const Garbled& garbled, std::ostream* out) { *out << garbled.name; }

// Must stay above garbledLines: objects at namespace scope in one source file are initialized in
// order, and CutShort takes its half from this string.
const std::string goodLine = renderJson(sendRecord());

// Each row is meant to fail for the reason given, so its other defects must not be met first:
// FloatingPoint lacks most members, yet the number is reported. The 100 brackets are balanced,
// which leaves the depth as their only fault. 4294967296 is 2^32, one more than 32 bits can hold.
// An empty line is a problem here, although a recording may contain blank lines.
const Garbled garbledLines[] = {
    {"Empty", "", "ends early"},
    {"CutShort", goodLine.substr(0, goodLine.size() / 2), "not JSON"},
    {"NotAnObject", "[1, 2]", "not a JSON object"},
    {"UnknownEntry", R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfoo","args":[]})", "not an entry"},
    {"WrongArgumentCount", R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibclr","args":[]})", "takes 1"},
    {"WrongRole", R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibclr","args":[{"role":"pad","word":1}]})",
     "is not \"pad\""},
    {"OddHex",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfindA","args":[{"role":"name","word":1,"hex":"414"}]})",
     "odd number"},
    {"NotHex",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfindA","args":[{"role":"name","word":1,"hex":"zz"}]})",
     "not a hex digit"},
    {"StatusOutOfRange",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibclr","args":[{"role":"ud","word":1}],"ibsta":99999999999,"iberr":0,"ibcntl":0})",
     "32-bit"},
    {"FloatingPoint", R"({"seq":1.5})", "not an integer"},
    {"HugeNumber", R"({"seq":123456789012345678901234567890})", "too large"},
    {"DeepNesting", std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
    {"ControlCharacterInString", "{\"note\":\"a\x01\"}", "control character"},
    {"DuplicateMember", R"({"note":"a","note":"b"})", "twice"},
    {"TextAfterTheObject", R"({"note":"a"} x)", "after the value"},
    {"FoundWithoutBoard",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfindA","args":[{"role":"name","word":1}],"found":{"pad":1}})",
     "no \"board\""},
    {"FoundNotAnObject",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfindA","args":[{"role":"name","word":1}],"found":3})",
     "\"found\" is not an object"},
    {"FoundPadOutOfRange",
     R"({"seq":1,"time":"t","us":0,"thread":1,"entry":"ibfindA","args":[{"role":"name","word":1}],"found":{"board":0,"pad":4294967296}})",
     "\"pad\" is not a 32-bit value"},
};

class GarbledLineTest : public ::testing::TestWithParam<Garbled> {};

// A refused line yields neither a record nor a note, so a caller cannot mistake a half-read one
// for a result.
TEST_P(GarbledLineTest, IsAProblemWithAReason) {
  const ParsedLine parsed = parseJsonLine(GetParam().line);
  EXPECT_FALSE(parsed.record.has_value());
  EXPECT_FALSE(parsed.note.has_value());
  EXPECT_NE(parsed.problem.find(GetParam().problem), std::string::npos) << parsed.problem;
}

INSTANTIATE_TEST_SUITE_P(Trace, GarbledLineTest, ::testing::ValuesIn(garbledLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::iotrace
