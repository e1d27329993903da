// The writer every rendering lays its line out with: what it hands the string
// does not depend on where its buffer happens to fill, and the longest pieces
// a record can have come out whole.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "abi/driver_entries.h"
#include "iotrace/call_text.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace {
namespace {

// Text of `count` characters that tells its positions apart.
std::string numbered(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(first + i % 23);
  return text;
}

// Every length a short copy takes apart (0 to 17 and around), and texts that
// fill the buffer exactly or pass it, each after a run that leaves the buffer
// at each position near its end.
TEST(LineWriter, HandsOverWhatWasAppendedWhereverTheBufferFills) {
  const std::size_t lengths[] = {0,
                                 1,
                                 2,
                                 3,
                                 4,
                                 5,
                                 7,
                                 8,
                                 9,
                                 15,
                                 16,
                                 17,
                                 31,
                                 100,
                                 LineWriter::kRoom - 1,
                                 LineWriter::kRoom,
                                 LineWriter::kRoom + 1,
                                 3 * LineWriter::kRoom + 5};
  for (std::size_t lead = LineWriter::kRoom - 20; lead <= LineWriter::kRoom + 1; ++lead) {
    std::string line = "kept ";
    std::string expected = line;
    LineWriter out(line);
    out.append(numbered(lead, 'A').data(), lead);
    expected += numbered(lead, 'A');
    for (const std::size_t length : lengths) {
      const std::string piece = numbered(length);
      out += piece;
      out += '|';
      expected += piece + '|';
    }
    appendDecimal(out, INT64_MIN);
    appendHex(out, -1, 4);
    expected += "-92233720368547758080xFFFFFFFFFFFFFFFF";
    out.flush();
    ASSERT_EQ(line, expected) << "after " << lead << " characters";
  }
}

// Quoting writes a byte as up to six characters, in pieces of the room left:
// the same quoted text wherever the buffer stands when it begins.
TEST(LineWriter, QuotesTheSameWhereverTheBufferFills) {
  Bytes bytes;
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  for (const Escape escape : {Escape::Hex, Escape::Unicode}) {
    std::string alone;
    appendQuoted(alone, bytes.data(), bytes.size(), escape);
    for (std::size_t lead = 0; lead <= LineWriter::kRoom; lead += 1 + lead % 7) {
      std::string line;
      LineWriter out(line);
      out += std::string(lead, '.');
      appendQuoted(out, bytes.data(), bytes.size(), escape);
      out.flush();
      ASSERT_EQ(line, std::string(lead, '.') + alone) << "after " << lead << " characters";
    }
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The most bytes a record keeps, each as long as its quoting makes a byte.
TEST(TraceLines, TheLongestPiecesComeOutWhole) {
  TraceRecord r;
  r.wallTime = "2026-12-24T10:21:27.123456Z";
  r.entry = "ibwrt";
  r.arguments = {{ArgRole::Ud, 1, {}, {}},
                 {ArgRole::Data, 0x1000, Bytes(kMaxRecordedBytes, 0x01), {}},
                 {ArgRole::Count, static_cast<std::int64_t>(kMaxRecordedBytes), {}, {}}};
  r.received = Bytes(kMaxRecordedBytes, '\n');
  r.truncated = true;
  const std::string json = renderJson(r);
  EXPECT_NE(json.find("\"hex\":\"" + repeated("01", kMaxRecordedBytes) + "\"},"), std::string::npos);
  EXPECT_NE(json.find("\"received\":{\"hex\":\"" + repeated("0a", kMaxRecordedBytes) + "\",\"text\":\"" +
                      repeated("\\n", kMaxRecordedBytes) + "\"}"),
            std::string::npos);
  const std::string text = renderText(r);
  EXPECT_NE(text.find("data=\"" + repeated("\\x01", kMaxRecordedBytes) + "\", count=1048576)"), std::string::npos);
  EXPECT_NE(text.find("received 1048576 \"" + repeated("\\n", kMaxRecordedBytes) + "\"  (only the first"),
            std::string::npos);
  const std::string note(kMaxRecordedBytes, '\x7F');
  EXPECT_EQ(renderJson(TraceNote{"t", note}),
            "{\"time\":\"t\",\"note\":\"" + repeated("\\u007f", kMaxRecordedBytes) + "\"}\n");
}

// The JSON form writes an argument's decoded text and an error's name as
// they are, unescaped: they hold nothing that needs an escape.
TEST(TraceJson, ShownWordsAndErrorNamesAreTheirJsonStrings) {
  const ArgRole decodedRoles[] = {ArgRole::Timeout, ArgRole::Eos,     ArgRole::Option,
                                  ArgRole::Mask,    ArgRole::Address, ArgRole::EndMode};
  const std::int64_t words[] = {0,      1,       2,         13,        17,        18,       -1,    0x22,
                                0x23,   0x200,   0x1C0A,    0xFFFF,    0x6105,    0x102,    0x1FF, 0xC900,
                                0x4800, 0xFFFFF, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX};
  for (const ArgRole role : decodedRoles)
    for (const std::int64_t word : words) {
      TraceRecord r;
      r.entry = "ibwait";
      r.arguments = {{role, word, {}, {}}};
      const TraceArgument& a = r.arguments.front();
      EXPECT_NE(renderJson(r).find(",\"shown\":" + jsonString(argumentText(a)) + "}"), std::string::npos)
          << roleName(role) << " " << word;
    }
  for (std::int32_t iberr : {INT32_MIN, -1, 0, 6, 9, 24, 28, 29, INT32_MAX}) {
    TraceRecord r;
    r.entry = "ibclr";
    r.hasStatus = true;
    r.ibsta = 0x8000;
    r.iberr = iberr;
    EXPECT_NE(renderJson(r).find(",\"error\":" + jsonString(errorName(iberr)) + ","), std::string::npos) << iberr;
  }
}

// Every entry of the driver is found by its name, and nothing else is: the
// result of a status entry reads in hex, a descriptor in decimal.
TEST(TraceText, EachEntryShowsItsResultInTheFormOfItsEntry) {
  TraceRecord r;
  r.result = 0x2100;
  for (const abi::EntryInfo& entry : abi::kDriverEntries) {
    r.entry = entry.name;
    const bool statusWord = entry.form == abi::EntryForm::Status || entry.form == abi::EntryForm::PerThread;
    EXPECT_EQ(resultText(r), statusWord ? "0x2100" : "8448") << entry.name;
  }
  for (const char* other : {"", "ibfind", "ibrdx", "IBRD", "ibr", "ThreadIbcntl\n"}) {
    r.entry = other;
    EXPECT_EQ(resultText(r), "8448") << other;
  }
}

// The simulated clock as seconds: the sign kept, every fraction in six digits.
TEST(TraceText, SimulatedSecondsAtTheEndsOfTheRange) {
  struct Case {
    std::int64_t micros;
    const char* text;
  };
  const Case cases[] = {{0, " sim 0.000000s "},
                        {2500000, " sim 2.500000s "},
                        {-1500000, " sim -1.500000s "},
                        {INT64_MAX, " sim 9223372036854.775807s "},
                        {INT64_MIN, " sim -9223372036854.775808s "}};
  for (const Case& c : cases) {
    TraceRecord r;
    r.wallTime = "2026-12-24T10:21:27.123456Z";
    r.entry = "ibclr";
    r.simulatedMicros = c.micros;
    EXPECT_NE(renderText(r).find(c.text), std::string::npos) << renderText(r);
  }
}

struct Instant {
  const char* name;
  std::int64_t micros;  // since 1970
  const char* text;
};

void PrintTo(const Instant& instant, std::ostream* out) { *out << instant.name; }

const Instant instants[] = {
    {"Epoch", 0, "1970-01-01T00:00:00.000000Z"},
    {"JustBeforeTheEpoch", -1, "1969-12-31T23:59:59.999999Z"},
    {"AnyDay", 1798107687123456, "2026-12-24T10:21:27.123456Z"},
    {"LeapDay", 1709251199999999, "2024-02-29T23:59:59.999999Z"},
    {"AfterACenturyLeapDay", 951868800000000, "2000-03-01T00:00:00.000000Z"},
    {"BeyondThirtyTwoBitSeconds", 4294967296000000, "2106-02-07T06:28:16.000000Z"},
    {"LastOfYear2261", 9214646399999999, "2261-12-31T23:59:59.999999Z"},
    {"BeforeTheEpoch", -2203891200000000, "1900-03-01T00:00:00.000000Z"},
};

class WallTimeTest : public ::testing::TestWithParam<Instant> {};

TEST_P(WallTimeTest, AsTheTraceWritesIt) {
  std::string text = "at ";
  appendWallTime(text, std::chrono::system_clock::time_point(std::chrono::microseconds(GetParam().micros)));
  EXPECT_EQ(text, std::string("at ") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Trace, WallTimeTest, ::testing::ValuesIn(instants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::iotrace
