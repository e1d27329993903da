// orvane-trace view and summary: what a recording's calls add up to, which
// device each belongs to, the window of calls, strict reading, and a page
// whose data never turns into markup.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"
#include "tracetool/trace_summary.h"
#include "tracetool/trace_view.h"

namespace orvane::tracetool {
namespace {

using test_support::readFile;
using test_support::scratchPath;

// One call line of a recording; `rest` holds the members after "args".
std::string call(int seq, const std::string& entry, const std::string& args, const std::string& rest,
                 const std::string& time = "", int micros = 10) {
  // The default time carries the sequence number in its microseconds: call 7 begins at
  // 10:00:00.100007. The window tests pick calls by these times, so a change here moves their
  // bounds.
  const std::string when = time.empty() ? "2026-12-24T10:00:00." + std::to_string(100000 + seq) + "Z" : time;
  // `rest` is appended straight after the closing bracket of args, so it must be empty or begin
  // with a comma, as ok() and failed() do.
  return "{\"seq\":" + std::to_string(seq) + ",\"time\":\"" + when + "\",\"us\":" + std::to_string(micros) +
         ",\"thread\":1,\"entry\":\"" + entry + "\",\"args\":[" + args + "]" + rest + "}\n";
}
// Status 256 is 0x100, completion without an error. The result is passed separately because an
// opening call returns a descriptor there, while other calls return the status itself.
std::string ok(int result, int ibcntl = 0) {
  return ",\"result\":" + std::to_string(result) + ",\"ibsta\":256,\"iberr\":0,\"ibcntl\":" + std::to_string(ibcntl);
}
// The status is repeated as the result, as calls that return ibsta do. For a failed ibdev this
// gives a positive number that must not be taken for a descriptor.
std::string failed(int ibsta, int iberr) {
  return ",\"result\":" + std::to_string(ibsta) + ",\"ibsta\":" + std::to_string(ibsta) +
         ",\"iberr\":" + std::to_string(iberr) + ",\"ibcntl\":0";
}
const std::string kIbdev22 =
    "{\"role\":\"board\",\"word\":0},{\"role\":\"pad\",\"word\":22},{\"role\":\"sad\",\"word\":0},"
    "{\"role\":\"tmo\",\"word\":13},{\"role\":\"eot\",\"word\":1},{\"role\":\"eos\",\"word\":0}";
std::string ud(int descriptor) { return "{\"role\":\"ud\",\"word\":" + std::to_string(descriptor) + "}"; }
// The caller keeps the two in step: "2a49444e3f0a" is twelve hex digits, so its count is 6.
std::string data(const std::string& hex, int count) {
  return ",{\"role\":\"data\",\"word\":4096,\"hex\":\"" + hex +
         "\"},{\"role\":\"count\",\"word\":" + std::to_string(count) + "}";
}
std::string readArgs(int descriptor) {
  return ud(descriptor) + ",{\"role\":\"buffer\",\"word\":8192},{\"role\":\"count\",\"word\":100}";
}
// The text goes into the JSON as it stands, so a caller with quotes in it must write them already
// escaped.
std::string note(const std::string& text) {
  return "{\"time\":\"2026-12-24T10:00:00.000000Z\",\"note\":\"" + text + "\"}\n";
}

// A multimeter at 22 that answers, a generator at 10 that nobody hears, a board routine.
std::string benchSession() {
  // The sums expected by the summary test come from these lines. Durations are 10, 40, 900, 10,
  // 300, 200, 3000 and 10 microseconds; calls 5, 6 and 7 fail. SendIFC has no result member, so
  // the reader must accept a call without one.
  return note("calls of a test") + call(1, "ibdev", kIbdev22, ok(32)) +
         call(2, "ibwrt", ud(32) + data("2a49444e3f0a", 6), ok(256, 6), "", 40) +
         call(3, "ibrd", readArgs(32),
              ",\"result\":8448,\"ibsta\":8448,\"iberr\":0,\"ibcntl\":4,\"received\":{\"hex\":\"4f4b0d0a\"}", "", 900) +
         call(4, "ibdev",
              "{\"role\":\"board\",\"word\":0},{\"role\":\"pad\",\"word\":10},{\"role\":\"sad\",\"word\":0},"
              "{\"role\":\"tmo\",\"word\":13},{\"role\":\"eot\",\"word\":1},{\"role\":\"eos\",\"word\":0}",
              ok(33)) +
         call(5, "ibwrt", ud(33) + data("41", 1), failed(0x8100, 2), "", 300) +
         call(6, "ibwrt", ud(33) + data("42", 1), failed(0x8100, 2), "", 200) +
         call(7, "ibrd", readArgs(32), failed(0xC100, 6), "", 3000) +
         call(8, "SendIFC", "{\"role\":\"board\",\"word\":0}", ",\"ibsta\":304,\"iberr\":0,\"ibcntl\":0");
}

// What one walk delivered, in order. The first two vectors run in parallel, one entry for each
// item, notes included. A device is an index into `known`, or negative when the item belongs to
// none.
struct Walked {
  std::vector<std::uint64_t> sequences;  // 0 for a note
  std::vector<int> devices;
  std::vector<TraceDevice> known;
  WalkResult result;
};

// Walks a recording held in memory and notes what the callback is given. The device map is local,
// so its list is copied out at the end; the indexes gathered during the walk are looked up in that
// copy.
Walked walk(const std::string& recording, const WalkOptions& options = {}) {
  std::istringstream input(recording);
  DeviceMap devices;
  Walked walked;
  walked.result = walkRecording(input, "test.jsonl", options, devices, [&](const WalkItem& item) {
    // A note has no record. Storing 0 for it cannot be confused with a call, since calls are
    // numbered from 1.
    walked.sequences.push_back(item.record ? item.record->sequence : 0);
    walked.devices.push_back(item.device);
  });
  walked.known = devices.devices();
  return walked;
}

// `i` counts items, not calls: when a recording begins with a note, its first call is at 1.
std::string labelOfCall(const Walked& w, std::size_t i) {
  return w.devices[i] < 0 ? "none" : w.known[static_cast<std::size_t>(w.devices[i])].label;
}

TEST(TraceSummary, AddsUpEntriesErrorsDevicesAndTheSlowestCalls) {
  std::istringstream input(benchSession());
  DeviceMap devices;
  TraceSummary summary;
  const WalkResult result = walkRecording(input, "test.jsonl", {}, devices, [&](const WalkItem& item) {
    // The walk only delivers the items; the summary gets the device index from the walk and has no
    // map of its own. Its tallies are therefore keyed by indexes into this test's `devices`.
    if (item.record) summary.addCall(*item.record, item.device);
    else summary.addNote();
  });
  ASSERT_EQ(result.problem, "");
  EXPECT_EQ(summary.calls(), 8u);
  EXPECT_EQ(summary.notes(), 1u);
  EXPECT_EQ(summary.errors(), 3u);
  const EntryTally& writes = summary.entries().at("ibwrt");
  EXPECT_EQ(writes.calls, 3u);
  EXPECT_EQ(writes.errors, 2u);
  // Calls 2, 5 and 6 took 40 + 300 + 200 microseconds; failed calls count towards the time as
  // well.
  EXPECT_EQ(writes.micros, 540);
  ASSERT_EQ(summary.errorCodes().size(), 2u);
  EXPECT_EQ(summary.errorCodes().at(2).calls, 2u);  // ENOL twice, first at #5
  EXPECT_EQ(summary.errorCodes().at(2).firstSequence, 5u);
  EXPECT_EQ(summary.errorCodes().at(6).firstSequence, 7u);  // EABO

  const auto& known = devices.devices();
  // Finds a tally by the label a reader would see, so the test does not depend on the order in
  // which devices were numbered. An unknown label fails the test and yields an empty tally, which
  // lets the remaining checks run.
  auto tallyOf = [&](const std::string& label) {
    for (std::size_t i = 0; i < known.size(); ++i)
      if (known[i].label == label) return summary.deviceTallies().at(i);
    ADD_FAILURE() << "no device " << label;
    return DeviceTally{};
  };
  // The meter has calls 1, 2, 3 and 7. The failed read at 7 adds an error and its 3000
  // microseconds but no bytes, so the received total stays at the 4 bytes of call 3.
  const DeviceTally meter = tallyOf("ud 32: gpib0 pad 22");
  EXPECT_EQ(meter.calls, 4u);
  EXPECT_EQ(meter.bytesSent, 6u);
  EXPECT_EQ(meter.bytesReceived, 4u);
  EXPECT_EQ(meter.errors, 1u);
  EXPECT_EQ(meter.micros, 10 + 40 + 900 + 3000);
  EXPECT_EQ(tallyOf("ud 33: gpib0 pad 10").errors, 2u);
  // SendIFC names a board and no device, so it is tallied under the board itself.
  EXPECT_EQ(tallyOf("gpib0").calls, 1u);

  const std::vector<SlowCall> slowest = summary.slowest();
  // With fewer calls than the limit of the list, all eight are kept. The longest comes first: 3000
  // for call 7, then 900 for call 3.
  ASSERT_EQ(slowest.size(), 8u);
  EXPECT_EQ(slowest[0].sequence, 7u);
  EXPECT_EQ(slowest[1].sequence, 3u);
  EXPECT_EQ(slowest[0].text, "ibrd(ud=32, buffer, count=100) = 0xC100");

  std::ostringstream printed;
  summary.print(printed, known);
  EXPECT_NE(printed.str().find("8 calls (#1 to #8), 3 errors, 1 note"), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("ENOL (2)"), std::string::npos) << printed.str();
}

// 37 and 500 share no factor, so the products modulo 500 give each duration once, in mixed order:
// 37, 74, 111 and so on. With no ties the ten slowest are exactly 499 down to 490, and a list that
// kept the first or last ten calls would fail.
TEST(TraceSummary, KeepsTheTenSlowestOfManyCalls) {
  std::string recording;
  for (int seq = 1; seq <= 500; ++seq)
    recording += call(seq, "ibclr", ud(32), ok(256), "", (seq * 37) % 500);  // every duration 0..499 once
  std::istringstream input(recording);
  DeviceMap devices;
  TraceSummary summary;
  // The record is used without a check because this recording has no notes.
  walkRecording(input, "many.jsonl", {}, devices,
                [&](const WalkItem& item) { summary.addCall(*item.record, item.device); });
  const std::vector<SlowCall> slowest = summary.slowest();
  ASSERT_EQ(slowest.size(), TraceSummary::kSlowest);
  for (std::size_t i = 0; i < slowest.size(); ++i) EXPECT_EQ(slowest[i].micros, 499 - static_cast<int>(i));
}

TEST(DeviceMap, FollowsDescriptorsAsTheyAreOpenedAndClosed) {
  // The calls take one descriptor number through two lives: 32 is pad 22 on board 0, is closed by
  // call 2, and is then given to pad 5 on board 1. The rest covers opening by name, a descriptor
  // that was not opened, a failed open, a call without arguments and board descriptors used
  // directly.
  const std::string recording =
      call(1, "ibdev", kIbdev22, ok(32)) + call(2, "ibonl", ud(32) + ",{\"role\":\"v\",\"word\":0}", ok(256)) +
      call(3, "ibdev",
           "{\"role\":\"board\",\"word\":1},{\"role\":\"pad\",\"word\":5},{\"role\":\"sad\",\"word\":96},"
           "{\"role\":\"tmo\",\"word\":13},{\"role\":\"eot\",\"word\":1},{\"role\":\"eos\",\"word\":0}",
           ok(32)) +
      call(4, "ibclr", ud(32), ok(256)) +
      call(5, "ibfindA", "{\"role\":\"name\",\"word\":4096,\"hex\":\"646d6d\"}",
           ok(34) + ",\"found\":{\"board\":0,\"pad\":16,\"sad\":0}") +
      call(6, "ibfindA", "{\"role\":\"name\",\"word\":4096,\"hex\":\"6770696230\"}",
           ok(0) + ",\"found\":{\"board\":0}") +
      call(7, "ibsic", ud(0), ok(256)) + call(8, "ibclr", ud(40), ok(256)) +
      call(9, "ibdev", kIbdev22, failed(0x8000, 4)) + call(10, "ThreadIbsta", "", ",\"result\":256") +
      call(11, "ibconfig", ud(1) + ",{\"role\":\"option\",\"word\":7},{\"role\":\"setting\",\"word\":0}", ok(256));
  const Walked w = walk(recording);
  ASSERT_EQ(w.result.problem, "");
  // One label for each call above, in the same order. Call 2 still belongs to the device it
  // closes, and the earlier labels must survive the reuse of 32. Call 9 has 0x8000 as its result,
  // which must not become a descriptor.
  const std::vector<std::string> expected = {"ud 32: gpib0 pad 22",
                                             "ud 32: gpib0 pad 22",  // closed by ibonl 0: the number comes back
                                             "ud 32: gpib1 pad 5 sad 96",
                                             "ud 32: gpib1 pad 5 sad 96",
                                             "ud 34 \"dmm\": gpib0 pad 16",
                                             "gpib0",
                                             "gpib0",  // a board's name leads to the board
                                             "ud 40",  // never opened in the recording
                                             "gpib0",  // a failed ibdev stays on its board
                                             "none",
                                             "gpib1"};  // the board's index is its descriptor
  // The sizes are asserted first because the loop indexes both lists by the same number.
  ASSERT_EQ(w.devices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(labelOfCall(w, i), expected[i]) << "call " << i + 1;
}

// A text for --from or --to and whether it must be accepted. What an accepted bound selects is
// checked by the Window test.
struct BoundCase {
  const char* name;
  const char* text;
  bool valid;
};
class WindowBoundText : public testing::TestWithParam<BoundCase> {};
TEST_P(WindowBoundText, IsReadOrRefused) {
  EXPECT_EQ(parseWindowBound(GetParam().text).has_value(), GetParam().valid) << GetParam().text;
}
// Accepted are a sequence number, a time of day and a full time with or without its zone. A
// fraction may have up to six digits, the microseconds of the recorded times; a seventh is
// refused, and so is text left over after a valid time.
const BoundCase kBoundCases[] = {
    {"Sequence", "120", true},
    {"TimeOfDay", "10:43:19", true},
    {"TimeOfDayWithMicros", "10:43:19.123456", true},
    {"FullTime", "2026-12-24T10:43:19.5Z", true},
    {"FullTimeWithoutZone", "2026-12-24T10:43:19", true},
    {"Empty", "", false},
    {"Negative", "-3", false},
    {"SevenFractionDigits", "10:43:19.1234567", false},
    {"HourOutOfRange", "25:00:00", false},
    {"NotADate", "2026-13-40T10:00:00Z", false},
    {"TrailingText", "10:43:19x", false},
    {"Words", "soon", false},
};
INSTANTIATE_TEST_SUITE_P(Texts, WindowBoundText, testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Window, KeepsTheCallsBetweenItsBoundsAndTheNotesBeforeTheFirstCall) {
  const std::string recording = benchSession();
  WalkOptions bySequence;
  // Both bounds belong to the window: 3 to 5 gives calls 3, 4 and 5. The 0 in front is the note,
  // kept because it comes before the first call.
  bySequence.from = parseWindowBound("3");
  bySequence.to = parseWindowBound("5");
  EXPECT_EQ(walk(recording, bySequence).sequences, (std::vector<std::uint64_t>{0, 3, 4, 5}));

  WalkOptions byTime;  // call N began at 10:00:00.1000NN
  // One bound is a time of day and the other a full time, so the two forms must work together in
  // one window.
  byTime.from = parseWindowBound("10:00:00.100006");
  byTime.to = parseWindowBound("2026-12-24T10:00:00.100007Z");
  const Walked late = walk(recording, byTime);
  EXPECT_EQ(late.sequences, (std::vector<std::uint64_t>{0, 6, 7}));
  // Descriptors opened before the window are still known inside it.
  EXPECT_EQ(labelOfCall(late, 1), "ud 33: gpib0 pad 10");
}

TEST(StrictReading, ABrokenLineIsNamedWithItsLineAndNoPageIsLeft) {
  const std::string path = scratchPath("broken.jsonl"), page = scratchPath("broken.html");
  {
    std::ofstream out(path, std::ios::binary);
    out << call(1, "ibdev", kIbdev22, ok(32)) << "{\"seq\":2,\"time\":\n";
  }
  std::ostringstream out, err;
  EXPECT_EQ(summaryCommand({"summary", path}, out, err), kTrouble);
  EXPECT_EQ(err.str().rfind(path + ":2: ", 0), 0u) << err.str();
  // A stream of its own lets the next check compare the whole message: both commands must report
  // the broken line in the same words.
  std::ostringstream viewErr;
  EXPECT_EQ(viewCommand({"view", path, "-o", page}, out, viewErr), kTrouble);
  EXPECT_EQ(viewErr.str(), err.str());
  // The first call could be read before the fault was met, so a page written along the way must
  // not remain under its final name.
  EXPECT_EQ(std::fopen(page.c_str(), "rb"), nullptr) << "a half page was left";
}

TEST(CommandLine, WrongArgumentsAreUsageErrors) {
  std::ostringstream out, err;
  EXPECT_EQ(summaryCommand({"summary"}, out, err), kTrouble);
  EXPECT_EQ(viewCommand({"view", "a.jsonl", "--from", "soon"}, out, err), kTrouble);
  EXPECT_NE(err.str().find("--from soon: not a sequence number"), std::string::npos) << err.str();
  EXPECT_EQ(viewCommand({"view", "-"}, out, err), kTrouble);  // standard input needs -o
  // The first pair spells out its type so that the list's element type can be deduced; the second
  // is then built to match. One pair holds sequence numbers, the other times one second apart.
  for (const auto& [from, to] : {std::pair{"99", "5"}, {"2026-12-24T10:00:01Z", "2026-12-24T10:00:00Z"}}) {
    std::ostringstream reversed;
    // A window that ends before it begins is refused rather than shown as empty, and the message
    // repeats both bounds as typed.
    EXPECT_EQ(viewCommand({"view", "a.jsonl", "--from", from, "--to", to}, out, reversed), kTrouble);
    EXPECT_NE(reversed.str().find(std::string("--from ") + from + " is after --to " + to), std::string::npos)
        << reversed.str();
    EXPECT_EQ(summaryCommand({"summary", "a.jsonl", "--from", from, "--to", to}, out, reversed), kTrouble);
  }
  EXPECT_EQ(summaryCommand({"summary", scratchPath("no-such.jsonl")}, out, err), kTrouble);
}

// Feeds in all 256 byte values, so none can slip through because nobody thought of it. The output
// must be printable ASCII, which keeps the page independent of how a browser decodes it.
TEST(PageString, EveryByteIsOneCodePointAndNoneIsMarkup) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = pageString(all);
  for (char c : text) {
    // The test holds whether char is signed or not: a byte from 0x80 up is either negative, and
    // fails the lower bound, or too large for the upper one.
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " as itself";
    EXPECT_TRUE(c != '<' && c != '>' && c != '&');
  }
  // Six bytes in, one escape for each: the angle brackets and 0xFF as code points, the quote,
  // backslash and newline in their short forms. The surrounding quotes are part of the result.
  EXPECT_EQ(pageString("<\"\\>\n\xff"), "\"\\u003c\\\"\\\\\\u003e\\n\\u00ff\"");
}

TEST(Page, DataFromTheRecordingStaysInsideItsElement) {
  const std::string path = scratchPath("markup.jsonl"), page = scratchPath("markup.html");
  {
    // "</script><script>alert('x')</script>" sent, and a note that holds markup.
    std::ofstream out(path, std::ios::binary);
    // After C++ has read the literal, the file holds a backslash before each quote, as JSON needs.
    out << note("<b>bench</b> & \\\"quotes\\\"") << call(1, "ibdev", kIbdev22, ok(32))
        << call(2, "ibwrt",
                ud(32) + data("3c2f7363726970743e3c7363726970743e616c65727428277827293c2f7363726970743e", 36),
                ok(256, 36));
  }
  std::ostringstream out, err;
  ASSERT_EQ(viewCommand({"view", path, "-o", page}, out, err), kDone) << err.str();
  const std::string html = readFile(page);
  const auto begin = html.find("<script type=\"application/json\" id=\"trace-data\">");
  ASSERT_NE(begin, std::string::npos);
  const auto dataStart = html.find('>', begin) + 1;
  // Finds the first closing tag after the data starts, which is also where a browser would end the
  // element. If the written bytes came through unescaped, the text would be cut short there and
  // the search for the escaped script below would fail.
  const auto dataEnd = html.find("</script>", dataStart);
  const std::string dataText = html.substr(dataStart, dataEnd - dataStart);
  EXPECT_EQ(dataText.find('<'), std::string::npos);
  EXPECT_NE(dataText.find("\\u003c/script\\u003e\\u003cscript\\u003ealert('x')"), std::string::npos);
  EXPECT_NE(dataText.find("\\u003cb\\u003ebench"), std::string::npos);
  // The page loads nothing: no address of another file or site.
  EXPECT_EQ(html.find("src="), std::string::npos);
  // Looking for "://" anywhere in the page catches addresses in styles and scripts too, beyond the
  // src attributes.
  EXPECT_EQ(html.find("://"), std::string::npos);
}

TEST(StatusWords, EveryNamedBitAndErrorHasItsWords) {
  const StatusWords& words = statusWords();
  // Tries the 16 bits one at a time. A bit without a name gives empty parentheses in the status
  // text. The comparison works both ways: a named bit without words fails, and so do words for a
  // bit that has no name.
  for (int bit = 0; bit < 16; ++bit) {
    const std::string text = iotrace::statusText(1 << bit);
    const bool named = text.find("()") == std::string::npos;
    bool found = false;
    for (const auto& b : words.bits) found = found || (b.value == (1 << bit) && !b.shows.empty() && !b.means.empty());
    EXPECT_EQ(found, named) << text;
  }
  for (int code = 0; code <= 60; ++code) {
    const std::string name = iotrace::errorName(code);
    // A code without a name is printed as "error " and its number; such codes need no words of
    // their own.
    if (name.rfind("error ", 0) == 0) continue;
    bool found = false;
    for (const auto& e : words.errors)
      found =
          found || (e.code == std::to_string(code) && e.constants.find(name) != std::string::npos && !e.cause.empty());
    EXPECT_TRUE(found) << name;
  }
  // The entry "other" is there for codes that have no entry of their own, so the table must hold
  // it.
  bool other = false;
  for (const auto& e : words.errors) other = other || e.code == "other";
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace orvane::tracetool
