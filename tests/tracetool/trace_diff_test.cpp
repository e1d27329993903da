// orvane-trace diff: what counts as a difference between a recording and the
// recording of its replay, and what does not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "iotrace/opened_address.h"
#include "tests/support/recorded_calls.h"
#include "tracetool/trace_command.h"
#include "tracetool/trace_diff.h"

namespace orvane::tracetool {
namespace {

using namespace ::orvane::test_support;

// Keeps the result object and the text of one diff together, so a test can check the counts and
// the wording, and print the text when a check fails.
struct Compared {
  DiffOutcome outcome;
  std::string printed;
};

// Runs the diff on two texts in memory. The names a.jsonl and b.jsonl are plain labels that come
// back in the printed positions. The default limit of 10 lies above the 8 calls of session(), so a
// test sees its differences in full unless it passes a smaller limit.
Compared compare(const std::string& a, const std::string& b, std::size_t maxShown = 10) {
  std::istringstream inA(a), inB(b);
  std::ostringstream out;
  Compared compared;
  compared.outcome = diffRecordings(inA, "a.jsonl", inB, "b.jsonl", maxShown, out);
  compared.printed = out.str();
  return compared;
}

// The same session as another run records it: other descriptor numbers, buffers, times, threads.
TraceRecord rerun(TraceRecord r, int udShift) {
  // The times set here differ from the recorded ones on purpose; a replay must still match with
  // them.
  r.wallTime = "2026-12-25T11:11:11.111111Z";
  r.durationMicros += 977;
  r.simulatedMicros = 5;
  r.simulatedDurationMicros = 50000;
  for (iotrace::TraceArgument& a : r.arguments) {
    if (a.role == ArgRole::Ud) a.word += udShift;
    // A null pointer stays null: shifting it would turn a missing buffer into a present one, which
    // is more than a change of address.
    if (iotrace::isPointerRole(a.role) && a.word != 0) a.word += 0x1000;
  }
  // The result of an opening call is the new descriptor, so it moves by the same shift as the ud
  // arguments. With a shift of 100, ibdev gives 132 and later calls use 132. Without this line
  // those calls would name a descriptor the rerun had not opened. A negative result is a failed
  // open and stays as it is.
  if (iotrace::opensDescriptor(r) && r.result && *r.result >= 0) *r.result += udShift;
  return r;
}

// Eight calls, index 0 to 7, recorded as seq 1 to 8. Descriptor 33 is opened for pad 5, closed by
// ibonl 0, then opened again for pad 7, so the same number means two devices. Several rows of
// changes rest on these positions and on that reuse.
std::vector<TraceRecord> session() {
  return {ibdev(32, 22),   ibdev(33, 5), ibwrt(32, "*IDN?\n"), ibrd(32, "ORVANE SIM,DMM-100,0001,1.0\n"),
          ibrsp(33, 0x40), ibonl(33, 0), ibdev(33, 7),         ibwrt(33, "X?\n")};
}

std::vector<TraceRecord> rerunOf(const std::vector<TraceRecord>& calls, int udShift) {
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : calls) out.push_back(rerun(r, udShift));
  return out;
}

// The rerun uses 132 and 133 where the first run had 32 and 33, so a match shows that descriptors
// are compared by the device they lead to. The note at the head of the recording is not among the
// 8 calls.
TEST(TraceDiff, RerunWithOtherNumbersAndTimesMatches) {
  const Compared c = compare(recordingOf(session()), recordingOf(rerunOf(session(), 100)));
  EXPECT_TRUE(c.outcome.problem.empty()) << c.outcome.problem;
  EXPECT_EQ(c.outcome.differences, 0u) << c.printed;
  EXPECT_EQ(c.printed, "the recordings match: 8 call(s)\n");
}

// One way a replay can go wrong, with what the diff must say about it. The index is zero-based, so
// index 3 is printed as seq 4.
struct Change {
  const char* name;
  std::size_t index;                   // of the call changed in the rerun
  TraceRecord (*change)(TraceRecord);  // what the replay did otherwise
  const char* shown;                   // a part of what diff prints
  std::size_t differing = 1;           // calls that then differ
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

// The changes work on records already shifted by 100, so a row that names a descriptor must use
// 132 or 133. In the expected text the left side is the first recording and the right side the
// changed rerun.
const Change changes[] = {
    {"StatusBits", 3,
     [](TraceRecord r) {
       // The result keeps its old 0x2100, because call() copied the status into it when the record
       // was built; this row changes the status word alone.
       r.ibsta = kErr | kCmpl;
       return r;
     },
     "  ibsta 0x2100 (END CMPL) | 0x8100 (ERR CMPL)\n"},
    {"ErrorCode", 3,
     [](TraceRecord r) {
       // The status has no ERR bit here, so the code is printed without a name, yet the changed
       // number still counts as a difference.
       r.iberr = 6;
       return r;
     },
     "  iberr 0 (no ERR) | 6 (no ERR)\n"},
    {"ErrorCodeOfAFailedCall", 3,
     [](TraceRecord r) {
       // ERR is set on the rerun's side alone, which is why 6 gets its name there while the 0 on
       // the left is still marked as no ERR.
       r.ibsta = kErr | kCmpl;
       r.iberr = 6;
       return r;
     },
     "  iberr 0 (no ERR) | 6 (EABO)\n"},
    {"Count", 3,
     [](TraceRecord r) {
       r.ibcntl = 3;
       return r;
     },
     "  ibcntl 28 | 3\n"},
    {"ReceivedBytes", 3,
     [](TraceRecord r) {
       (*r.received)[12] = 0xC9;
       // The changed byte is at offset 12, counted from 0. The excerpt starts 8 bytes before it,
       // at byte 4, and runs to the end of the 28 bytes.
       return r;
     },
     "  received 28 byte(s) from byte 4: 4e 45 20 53 49 4d 2c 44 4d 4d 2d 31 30 30 2c 30 30 30 31 2c 31 2e 30 0a "
     "\"NE SIM,DMM-100,0001,1.0\\n\" | 28 byte(s) from byte 4: 4e 45 20 53 49 4d 2c 44 c9 4d 2d 31 30 30 2c 30 30 "
     "30 31 2c 31 2e 30 0a \"NE SIM,D\\xc9M-100,0001,1.0\\n\" (first difference at byte 12)\n"},
    {"WrittenData", 2,
     [](TraceRecord r) {
       // Index 1 is the data argument, printed as argument 2 because the diff counts from 1. The
       // count argument keeps its 6.
       r.arguments[1].bytes = bytes("*IDN\n");
       return r;
     },
     "argument 2 (data): 6 byte(s): 2a 49 44 4e 3f 0a \"*IDN?\\n\" | 5 byte(s): 2a 49 44 4e 0a \"*IDN\\n\""},
    {"PollByte", 4,
     [](TraceRecord r) {
       r.outputs[0].values = {0};
       return r;
     },
     "  written back spr [64] | spr [0]\n"},
    {"OtherDevice", 2,
     [](TraceRecord r) {
       // In the rerun 133 is still the device at pad 5 at this point, so the write goes to the
       // wrong instrument.
       r.arguments[0].word = 133;
       return r;
     },
     "  argument 1 (ud): gpib0 pad 22 | gpib0 pad 5\n"},
    {"ReusedNumberIsTheNewDevice", 7,
     [](TraceRecord r) {
       // By the last call 33 has been reopened for pad 7, while 132 is still pad 22. The left side
       // would read pad 5 if the diff kept the first meaning of 33.
       r.arguments[0].word = 132;
       return r;
     },
     "  argument 1 (ud): gpib0 pad 7 | gpib0 pad 22\n"},
    {"OpenFailed", 1,
     [](TraceRecord r) {
       // Three calls differ: the failed open at seq 2, then seq 5 and 6, whose descriptor 133 was
       // not opened in the rerun. Seq 7 opens 133 again, so seq 8 matches.
       r.result = -1;
       r.ibsta = kErr | kCmpl;
       return r;
     },
     "  result 33 | -1\n", 3},
    {"OtherCall", 4,
     [](TraceRecord r) {
       // Name, arguments and outputs change together so that the record has the shape of a real
       // ibclr, which takes just the descriptor.
       r.entry = "ibclr";
       r.arguments.resize(1);
       r.outputs.clear();
       return r;
     },
     "  call ibrsp | ibclr\n"},
};

class TraceDiffChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(TraceDiffChangeTest, IsShownWithItsSeqAndCall) {
  std::vector<TraceRecord> replay = rerunOf(session(), 100);
  // The change comes after the rerun's shift, so the harmless differences are present too and must
  // not add to the count.
  replay[GetParam().index] = GetParam().change(replay[GetParam().index]);
  const Compared c = compare(recordingOf(session()), recordingOf(replay));
  EXPECT_EQ(c.outcome.differences, GetParam().differing) << c.printed;
  const std::string seq = "seq " + std::to_string(GetParam().index + 1) + " ";
  EXPECT_NE(c.printed.find(seq), std::string::npos) << c.printed;
  EXPECT_NE(c.printed.find(GetParam().shown), std::string::npos) << c.printed;
  const std::string summary = std::to_string(GetParam().differing) + " of 8 call(s) differ\n";
  EXPECT_NE(c.printed.find(summary), std::string::npos) << c.printed;
}

INSTANTIATE_TEST_SUITE_P(Replay, TraceDiffChangeTest, ::testing::ValuesIn(changes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceDiff, ShowsAtMostNAndCountsAll) {
  std::vector<TraceRecord> replay = rerunOf(session(), 0);
  for (TraceRecord& r : replay) r.ibcntl += 1;
  const Compared c = compare(recordingOf(session()), recordingOf(replay), 2);
  EXPECT_EQ(c.outcome.differences, 8u);
  EXPECT_NE(c.printed.find("a.jsonl:3 seq 2 ibdev"), std::string::npos) << c.printed;
  EXPECT_EQ(c.printed.find("seq 3 "), std::string::npos) << c.printed;
  EXPECT_NE(c.printed.find("8 of 8 call(s) differ; the first 2 shown\n"), std::string::npos) << c.printed;
}

TEST(TraceDiff, CallsOnlyOneRecordingHasDiffer) {
  std::vector<TraceRecord> shorter = session();
  // Keeping 5 of 8 calls leaves seq 6, 7 and 8 without a partner: three differences.
  shorter.resize(5);
  const Compared c = compare(recordingOf(session()), recordingOf(shorter));
  EXPECT_EQ(c.outcome.differences, 3u) << c.printed;
  EXPECT_NE(c.printed.find("a.jsonl:7 seq 6 ibonl on gpib0 pad 5:\n  only in a.jsonl; b.jsonl has ended\n"),
            std::string::npos)
      << c.printed;
}

TEST(TraceDiff, FaultyRecordingIsAProblemNotADifference) {
  const std::string faulty = recordingOf(session()) + iotrace::renderJson(ibdev(40, 3));  // seq 0 again
  const Compared c = compare(recordingOf(session()), faulty);
  EXPECT_EQ(c.outcome.problem, "b.jsonl:10: seq 0: calls are numbered from 1");
}

// Writes of 2 MiB that the recorder cut to their first MiB: alike there, unknown after it.
// The records of two such runs are the same, whatever the bytes after the first MiB were.
std::vector<TraceRecord> cutWrites() {
  std::string data(iotrace::kMaxRecordedBytes, 'a');
  std::vector<TraceRecord> calls{ibdev(32, 22), ibwrt(32, data)};
  // ibwrt() derived the count and ibcntl from the 1 MiB that is kept; both are raised to 2 MiB so
  // the record tells of more bytes than it holds.
  calls[1].arguments[2].word = 2 * static_cast<std::int64_t>(iotrace::kMaxRecordedBytes);
  calls[1].ibcntl = 2 * static_cast<std::int32_t>(iotrace::kMaxRecordedBytes);
  calls[1].truncated = true;
  return calls;
}

TEST(TraceDiff, DataBothCutIsNotAMatch) {
  const Compared c = compare(recordingOf(cutWrites()), recordingOf(cutWrites()));
  EXPECT_EQ(c.outcome.differences, 0u) << c.printed;
  EXPECT_EQ(c.outcome.cut, 1u) << c.printed;
  // The colon matters: the weaker summary also begins with "the recordings match", and only the
  // text after it tells the two apart.
  EXPECT_EQ(c.printed.find("the recordings match:"), std::string::npos) << c.printed;
  EXPECT_NE(c.printed.find("a.jsonl:3 seq 2 ibwrt on gpib0 pad 22, b.jsonl:3 seq 2:\n  data cut in both: the first "
                           "1048576 byte(s) match, the rest was not recorded\n"),
            std::string::npos)
      << c.printed;
  EXPECT_NE(c.printed.find("the recordings match only as far as they were recorded: 2 call(s), 1 with data cut\n"),
            std::string::npos)
      << c.printed;

  // Beside a real difference, the cut call is still said.
  std::vector<TraceRecord> other = cutWrites();
  // Index 3 of ibdev is the timeout, 13 in the first recording. Changing it makes call 1 differ
  // and leaves the cut write at call 2 as it was.
  other[0].arguments[3].word = 11;
  const Compared d = compare(recordingOf(cutWrites()), recordingOf(other));
  EXPECT_NE(d.printed.find("1 of 2 call(s) differ, and 1 with data cut match only as far as they were recorded\n"),
            std::string::npos)
      << d.printed;
}

TEST(TraceCommand, ExitCodes) {
  std::ostringstream out, err;
  EXPECT_EQ(runTraceCommand({"diff", "only-one.jsonl"}, out, err), kTrouble);
  EXPECT_EQ(runTraceCommand({"diff", "missing-a.jsonl", "missing-b.jsonl"}, out, err), kTrouble);
  EXPECT_NE(err.str().find("cannot read the recording missing-a.jsonl"), std::string::npos) << err.str();
  EXPECT_EQ(runTraceCommand({"frobnicate"}, out, err), kTrouble);
  EXPECT_EQ(runTraceCommand({"--help"}, out, err), kDone);
  EXPECT_NE(out.str().find("orvane-trace diff [-n N] A.jsonl B.jsonl"), std::string::npos) << out.str();

  const std::string a = ::testing::TempDir() + "cut-a.jsonl", b = ::testing::TempDir() + "cut-b.jsonl";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command opens it.
  std::ofstream(a, std::ios::binary) << recordingOf(cutWrites());
  std::ofstream(b, std::ios::binary) << recordingOf(cutWrites());
  EXPECT_EQ(runTraceCommand({"diff", a, b}, out, err), kUndecided) << out.str() << err.str();
  // Even a file compared with itself is undecided, since the bytes after the cut are not in it.
  EXPECT_EQ(runTraceCommand({"diff", a, a}, out, err), kUndecided);
}

}  // namespace
}  // namespace orvane::tracetool
