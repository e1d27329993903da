// The strict reader of recordings: every line of a sound recording, in order,
// and the first fault of a faulty one with its line and reason.
#include <gtest/gtest.h>

#include <sstream>

#include "iotrace/recording_reader.h"
#include "tests/support/recorded_calls.h"

namespace orvane::iotrace {
namespace {

using namespace ::orvane::test_support;

// A note line as the recorder would render it, at a fixed time. The rendered text ends its own
// line, so the cases below join notes and calls with plain `+`.
std::string note(const std::string& text) { return renderJson(TraceNote{"2026-12-24T10:00:00.000000Z", text}); }

// What one pass over a recording gave, gathered so that a case can check the lines returned, the
// fault and the notices apart.
struct ReadAll {
  std::vector<std::uint64_t> sequences;
  std::size_t notes = 0;
  std::string problem;
  // The number of the last line returned; 0 when none was, and not the line of a fault.
  std::size_t lastLine = 0;
  // What the reader said beside its result: a cut last record is told here and leaves `problem`
  // empty.
  std::string notices;
};

// Reads until `next` returns false, which it does both at a clean end and at a fault; only
// `problem()`, asked afterwards, tells the two apart.
ReadAll readAll(const std::string& text) {
  std::istringstream input(text);
  std::ostringstream notices;
  // The third argument takes the notices into a string, so that their exact text can be compared.
  RecordingReader reader(input, "rec.jsonl", notices);
  ReadAll all;
  ParsedLine line;
  while (reader.next(line)) {
    // A returned line without a record is counted as a note.
    if (line.record) all.sequences.push_back(line.record->sequence);
    else ++all.notes;
    // Taken inside the loop, so that the call of `next` that ends the reading does not change it.
    all.lastLine = reader.lineNumber();
  }
  all.problem = reader.problem();
  all.notices = notices.str();
  return all;
}

TEST(RecordingReader, ReadsCallsAndNotesInOrder) {
  const std::string text = note("start") + numbered(ibdev(32, 22), 1) + "\r\n" + numbered(ibwrt(32, "X\n"), 2) +
                           note("3 calls dropped: the trace could not keep up") + numbered(ibrd(32, "1\n"), 6) +
                           note("a call of ibrd is not recorded: no memory") + numbered(ibrd(32, "1\n"), 8);
  const ReadAll all = readAll(text);
  EXPECT_EQ(all.problem, "");
  EXPECT_EQ(all.sequences, (std::vector<std::uint64_t>{1, 2, 6, 8}));
  EXPECT_EQ(all.notes, 3u);
  EXPECT_EQ(all.lastLine, 8u);  // the blank line counts
}

// A recording without a single line is no fault.
TEST(RecordingReader, EmptyInputEndsCleanly) {
  const ReadAll all = readAll("");
  EXPECT_EQ(all.problem, "");
  EXPECT_TRUE(all.sequences.empty());
}

// What a recording still being written, or cut off by a kill, ends in: the
// rest of the file it grew ahead of its records, in zero bytes.
std::string zeroTail(std::size_t size = 70000) { return std::string(size, '\0'); }

TEST(RecordingReader, ZeroBytesAfterTheLastLineAreTheEnd) {
  // A single zero byte and a run of more than 64 KiB must end the recording alike.
  for (const std::size_t size : {std::size_t{1}, std::size_t{70000}}) {
    const ReadAll all =
        readAll(note("start") + numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "X\n"), 2) + zeroTail(size));
    EXPECT_EQ(all.problem, "") << size;
    EXPECT_EQ(all.sequences, (std::vector<std::uint64_t>{1, 2})) << size;
    EXPECT_EQ(all.lastLine, 3u) << size;
  }
  // A file grown before its first record was written reads as an empty one.
  const ReadAll onlyZeros = readAll(zeroTail());
  EXPECT_EQ(onlyZeros.problem, "");
  EXPECT_TRUE(onlyZeros.sequences.empty());
}

// The last record of a program killed while it copied it: the bytes the copy
// reached (which need not be the first ones), zero bytes for the others, then
// the zero bytes ahead of the records.
struct Cut {
  const char* name;
  std::string last;  // the last record's line as the kill left it
};

// GoogleTest finds this by the type's namespace and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

// Zeroes the bytes from `from` up to but not including `to` and keeps the length, as a half-done
// copy does: "abcd" with 1 and 3 becomes "a", two zero bytes, "d". A `to` past the end stops at
// the end.
std::string withZeros(std::string line, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < line.size(); ++i) line[i] = '\0';
  return line;
}

// Numbered 3 to follow calls 1 and 2, so that the cut is all that is wrong with it. It must stay
// above `cutRecords`, which is built from it in the order of the file.
const std::string kThird = numbered(ibwrt(32, "MEAS:VOLT:DC?\n"), 3);

// Each case keeps another part of the line. The last one zeroes two bytes, the newline and the
// last byte of the record itself; with the newline alone gone the record would still be whole, as
// RecordWholeButForItsNewlineIsRead shows.
const Cut cutRecords[] = {
    {"FirstBytes", withZeros(kThird, 30, kThird.size())},
    {"FirstAndLastBytes", withZeros(kThird, 32, kThird.size() - 32)},
    {"LastBytes", withZeros(kThird, 0, kThird.size() - 20)},
    {"OnlyItsNewline", withZeros(kThird, 0, kThird.size() - 1)},
    {"AllButItsLastByte", withZeros(kThird, kThird.size() - 2, kThird.size())},
};

class CutRecordingTest : public ::testing::TestWithParam<Cut> {};

TEST_P(CutRecordingTest, ReadsEveryWholeRecordAndTellsOnceOfTheCutOne) {
  for (const std::size_t tail : {std::size_t{0}, std::size_t{70000}}) {
    const ReadAll all = readAll(note("start") + numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "X\n"), 2) +
                                GetParam().last + zeroTail(tail));
    EXPECT_EQ(all.problem, "") << tail;
    EXPECT_EQ(all.sequences, (std::vector<std::uint64_t>{1, 2})) << tail;
    // Comparing the whole text also proves that the notice comes only once.
    EXPECT_EQ(all.notices,
              "rec.jsonl:4: the last record is cut short (its program ended while writing it); the records before it "
              "are read\n")
        << tail;
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Recording, CutRecordingTest, ::testing::ValuesIn(cutRecords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingReader, RecordWholeButForItsNewlineIsRead) {
  std::string third = kThird;
  // Only the newline is lost, so the record's text is complete: it is returned as call 3, without
  // a notice.
  third.back() = '\0';
  const ReadAll all = readAll(numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "X\n"), 2) + third + zeroTail());
  EXPECT_EQ(all.problem, "");
  EXPECT_EQ(all.sequences, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(all.notices, "");
}

struct Faulty {
  const char* name;
  std::string recording;
  const char* problem;
  // False where the message goes on in words the case does not pin down, such as the detail after
  // "not JSON: ".
  bool whole = true;  // the whole message, or a part of it
};

void PrintTo(const Faulty& faulty, std::ostream* out) { *out << faulty.name; }

// A read that contradicts itself: it carries the 4 bytes of "1.5\n" beside a negative count.
TraceRecord negativeCountRead() {
  TraceRecord r = ibrd(32, "1.5\n");
  r.ibcntl = -5;
  return r;
}

const Faulty faultyRecordings[] = {
    {"OutOfOrder", numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "A\n"), 3) + numbered(ibwrt(32, "B\n"), 2),
     "rec.jsonl:2: seq 3 follows seq 1: call 2 is missing, and no note says calls were dropped"},
    {"BackwardsAfterDrop",
     numbered(ibdev(32, 22), 1) + note("4 calls dropped") + numbered(ibwrt(32, "A\n"), 5) +
         numbered(ibwrt(32, "B\n"), 4),
     "rec.jsonl:4: seq 4 comes after seq 5 (line 3): the records are out of order"},
    {"DuplicateSeq", numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "A\n"), 2) + numbered(ibwrt(32, "B\n"), 2),
     "rec.jsonl:3: seq 2 is used twice (also on line 2)"},
    {"GapAfterAnotherNote",
     note("start") + numbered(ibdev(32, 22), 1) + note("real driver: dropped.dll") + numbered(ibwrt(32, "A\n"), 3),
     "rec.jsonl:4: seq 3 follows seq 1: call 2 is missing, and no note says calls were dropped"},
    {"GapWithoutNote", note("start") + numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "A\n"), 4),
     "rec.jsonl:3: seq 4 follows seq 1: calls 2 to 3 are missing, and no note says calls were dropped"},
    {"FirstCallNotOne", numbered(ibdev(32, 22), 2),
     "rec.jsonl:1: seq 2 follows seq 0: call 1 is missing, and no note says calls were dropped"},
    {"SeqZero", numbered(ibdev(32, 22), 0), "rec.jsonl:1: seq 0: calls are numbered from 1"},
    {"NegativeCountWithBytes", numbered(ibdev(32, 22), 1) + numbered(negativeCountRead(), 2),
     "rec.jsonl:2: ibrd received 4 byte(s) but its ibcntl is -5"},
    {"TextTrace",
     "# 10:43:19.770963 GPIB-32 simulator: calls of orvane-host x.rbs\n#1 10:43:19.771230 t1  ibclr(ud=32) = 0x0100\n",
     "rec.jsonl:1: this is a trace in text lines; JSON Lines are needed (record to a file whose name ends in .jsonl)"},
    {"TextTraceAfterBlankLines", "\n\n#1 10:43:19.771230 t1  ibclr(ud=32) = 0x0100\n",
     "rec.jsonl:3: this is a trace in text lines; JSON Lines are needed (record to a file whose name ends in .jsonl)"},
    {"BenchFileWithAComment", "# The bench of the lab\n[[instrument]]\nname = \"dmm\"\n",
     "rec.jsonl:1: this is a bench file (TOML), not a recording; recordings are JSON Lines, written where "
     "ORVANE_CAPTURE_FILE or ORVANE_SIM_TRACE names a .jsonl file"},
    {"BenchFileWithATable", "\n[[instrument]]\nname = \"dmm\"\n", "rec.jsonl:2: this is a bench file (TOML)", false},
    {"BenchFileWithAKey", "seed = 3\n", "rec.jsonl:1: this is a bench file (TOML)", false},
    {"HostReport",
     "{\"seq\":1,\"time\":\"t\",\"script\":\"a.rbs\",\"line\":3,\"method\":\"ibclr\",\"args\":[\"32\"]}\n",
     "rec.jsonl:1: this is orvane-host's report of the class's calls, not a recording of the driver's calls; record "
     "with "
     "the capture driver (ORVANE_CAPTURE_FILE) or the simulator's trace (ORVANE_SIM_TRACE)"},
    {"Garbled", numbered(ibdev(32, 22), 1) + "{\"seq\": oops}\n", "rec.jsonl:2: not JSON: ", false},
    // A line cut short without the zero bytes of a killed program's file.
    {"Truncated", numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "A\n"), 2).substr(0, 30),
     "(the recording ends in the middle of this line: truncated?)", false},
    // Zero bytes end a recording only within or after its last line.
    {"RecordsAfterZeroBytes",
     numbered(ibdev(32, 22), 1) + zeroTail(100) + numbered(ibwrt(32, "A\n"), 2) + numbered(ibwrt(32, "B\n"), 3),
     "rec.jsonl:2: not JSON: ", false},
    {"ZeroBytesBeforeAGarbledTail", numbered(ibdev(32, 22), 1) + zeroTail(100) + "garbage\ngarbage",
     "rec.jsonl:2: not JSON: ", false},
    {"CutRecordBeforeAnother",
     numbered(ibdev(32, 22), 1) + numbered(ibwrt(32, "A\n"), 2).substr(0, 30) + zeroTail(10) + "\n" +
         numbered(ibwrt(32, "B\n"), 3),
     "rec.jsonl:2: not JSON: ", false},
    {"ZeroLineWithNewline", numbered(ibdev(32, 22), 1) + zeroTail(100) + "\n" + numbered(ibwrt(32, "A\n"), 2),
     "rec.jsonl:2: not JSON: ", false},
};

class FaultyRecordingTest : public ::testing::TestWithParam<Faulty> {};

TEST_P(FaultyRecordingTest, StopsAtTheFirstFaultWithItsLine) {
  const ReadAll all = readAll(GetParam().recording);
  // An exact match where the message is fixed in full, otherwise a search for the part; the
  // message is printed when the part is not found.
  if (GetParam().whole) EXPECT_EQ(all.problem, GetParam().problem);
  else EXPECT_NE(all.problem.find(GetParam().problem), std::string::npos) << all.problem;
}

INSTANTIATE_TEST_SUITE_P(Recording, FaultyRecordingTest, ::testing::ValuesIn(faultyRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingReader, NothingAfterTheFaultIsReturned) {
  // The second call repeats number 1 for another device, so the number alone makes the fault. The
  // third, numbered 2, would follow call 1 soundly, and must still not be returned.
  std::istringstream input(numbered(ibdev(32, 22), 1) + numbered(ibdev(33, 23), 1) + numbered(ibdev(34, 24), 2));
  RecordingReader reader(input, "rec.jsonl");
  ParsedLine line;
  EXPECT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.next(line));
  // Asked again after the fault, the reader stays stopped and keeps its first problem.
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.problem(), "rec.jsonl:2: seq 1 is used twice (also on line 1)");
}

}  // namespace
}  // namespace orvane::iotrace
