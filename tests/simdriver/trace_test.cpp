// The call trace named by ORVANE_SIM_TRACE: a text line per call, or JSON
// Lines when the file name ends in ".jsonl".
#include "iotrace/trace_record.h"
#include "tests/simdriver/sim_fixture.h"

#include <sstream>

namespace orvane::simtest {
namespace {
using namespace gpib;

// Gives each test a trace file named after it, so tests do not read each other's lines. The suffix
// is virtual because the file name selects the trace format.
class TraceTest : public SimBusTest {
 protected:
  // The variable must be set before the base class sets up the bench, since that may make the
  // library's first call.
  void SetUp() override {
    path = scratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix());
    setEnvironment("ORVANE_SIM_TRACE", path);
    SimBusTest::SetUp();
  }
  virtual const char* suffix() { return ".trace"; }
  // The line of the first call of `entry`, or "".
  std::string lineOf(const std::string& entry) {
    // The file is read again on each call, so a lookup also finds calls made since the last one.
    std::istringstream lines(readRecording(path));
    // The leading spaces and the opening parenthesis make the name match whole: looking for "ibrd"
    // does not find "ibrda(".
    for (std::string line; std::getline(lines, line);)
      if (line.find("  " + entry + "(") != std::string::npos) return line;
    return "";
  }
  std::string path;
};

TEST_F(TraceTest, OneLinePerCallWithArgumentsDataAndStatus) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  read(ud, 100);
  const std::string trace = readRecording(path);
  // The traced result must be the descriptor the program got, so it is taken from the call and not
  // written as a constant.
  EXPECT_NE(lineOf("ibdev").find("ibdev(board=0, pad=1, sad=0, tmo=T10s, eot=1, eos=0x0000) = " + std::to_string(ud)),
            std::string::npos)
      << trace;
  EXPECT_NE(lineOf("ibwrt").find("ibwrt(ud=" + std::to_string(ud) + ", data=\"*IDN?\\n\", count=6)"), std::string::npos)
      << trace;
  const std::string readLine = lineOf("ibrd");
  // 0x2100 is END (0x2000) and CMPL (0x0100). The 17 bytes are the 16 of the identity and its
  // newline.
  EXPECT_NE(readLine.find("ibsta 0x2100 (END CMPL) ibcntl 17  received 17 \"TEST,METER,1,1.0\\n\""), std::string::npos)
      << trace;
  // Searching backwards from position 0 tests for a prefix. The ibdev and ibwrt calls before this
  // one have numbers 1 and 2.
  EXPECT_EQ(readLine.rfind("#3 ", 0), 0u) << readLine;  // the sequence number
  EXPECT_NE(readLine.find(" t1 sim "), std::string::npos) << readLine;
}

// Pad 20 has no instrument, so the write fails: 0x8100 is ERR (0x8000) and CMPL (0x0100).
TEST_F(TraceTest, ErrorsByName) {
  write(open(20), "x");
  EXPECT_NE(lineOf("ibwrt").find("ibsta 0x8100 (ERR CMPL) iberr ENOL ibcntl 0"), std::string::npos)
      << readRecording(path);
}

// Newline and carriage return have short escapes, other unprintable bytes such as 0x7f appear in
// hex, and printable ones stay as text. The block's 14 bytes and the terminator make 15.
TEST_F(TraceTest, BinaryBytesAsHexEscapesBesideTheText) {
  const int ud = open(1);
  write(ud, "BIN?\n");
  read(ud, 100);
  EXPECT_NE(lineOf("ibrd").find("received 15 \"#210\\x00\\n\\x80\\xff\\r\\nA\\x7f\\n\\x01\\n\""), std::string::npos)
      << readRecording(path);
}

// A status byte is a value: 0x40 in hex, never as the text "@".
TEST_F(TraceTest, StatusBytesInHex) {
  // The order of the two polls matters: ibrsp sees 0x10 with the request bit 0x40, which makes
  // 0x50, and takes the request away, so ReadStatusByte sees 0x10 alone.
  bench.meter->statusByte = 0x10;
  bench.meter->service = true;
  const int ud = open(1);
  char spr = 0;
  g.ibrsp(ud, &spr);
  std::int16_t result = 0;
  g.ReadStatusByte(0, 1, &result);
  EXPECT_NE(lineOf("ibrsp").find("  spr 0x50"), std::string::npos) << readRecording(path);
  EXPECT_NE(lineOf("ReadStatusByte").find("ReadStatusByte(board=0, addr=1, status_byte)"), std::string::npos)
      << readRecording(path);
  EXPECT_NE(lineOf("ReadStatusByte").find("  status_byte 0x10"), std::string::npos) << readRecording(path);
}

// What a call writes back is what a reader of the trace is looking for.
TEST_F(TraceTest, ValuesWrittenBack) {
  // The request must be pending before WaitSRQ, which then has a flag of 1 to report.
  bench.meter->service = true;
  std::int16_t result = 0;
  g.WaitSRQ(0, &result);
  g.ibln(0, 1, 0, &result);
  std::int32_t value = 0;
  g.ibask(0, 0x03, &value);  // the board's time limit
  g.iblines(0, &result);
  // NOADDR ends the list; the trace shows the two addresses before it and leaves the end mark out.
  const std::uint16_t addresses[] = {1, 2, NOADDR};
  std::int16_t found[4] = {};
  g.FindLstn(0, addresses, found, 4);
  const std::string trace = readRecording(path);
  EXPECT_NE(lineOf("WaitSRQ").find("  flag 1"), std::string::npos) << trace;
  EXPECT_NE(lineOf("ibln").find("  flag 1"), std::string::npos) << trace;
  EXPECT_NE(lineOf("ibask").find("ibask(ud=0, option=IbcTMO, value)"), std::string::npos) << trace;
  EXPECT_NE(lineOf("ibask").find("  value 13"), std::string::npos) << trace;
  EXPECT_NE(lineOf("iblines").find("  lines 0x"), std::string::npos) << trace;
  EXPECT_NE(lineOf("FindLstn").find("FindLstn(board=0, addrs=[1, 2], found, limit=4)"), std::string::npos) << trace;
  // The array has room for four, but the trace lists the two addresses that were found.
  EXPECT_NE(lineOf("FindLstn").find("  found [1, 2]"), std::string::npos) << trace;
}

// The status follows the closing parenthesis directly, with no " = " between them as there is on
// the ibdev line.
TEST_F(TraceTest, MultiDeviceRoutinesHaveNoResult) {
  std::int16_t result = 0;
  g.TestSRQ(0, &result);
  const std::string line = lineOf("TestSRQ");
  EXPECT_NE(line.find("TestSRQ(board=0, flag)  ibsta"), std::string::npos) << line;
}

// The buffer must live until ibwait reports completion. The ibrda line was made before the data
// came, so the bytes appear on the line of the call that saw the read complete.
TEST_F(TraceTest, AsynchronousReadShowsItsBytesWhenItCompletes) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  char buffer[100] = {};
  g.ibrda(ud, buffer, sizeof buffer);
  g.ibwait(ud, CMPL);
  EXPECT_EQ(lineOf("ibrda").find("received"), std::string::npos) << readRecording(path);
  EXPECT_NE(lineOf("ibwait").find("received 17 \"TEST,METER,1,1.0\\n\""), std::string::npos) << readRecording(path);
}

class JsonTraceTest : public TraceTest {
 protected:
  const char* suffix() override { return ".jsonl"; }
  // Parses the whole file. A line that does not parse fails the test but does not stop the
  // reading, so the failures show each bad line.
  std::vector<iotrace::TraceRecord> records() {
    std::vector<iotrace::TraceRecord> all;
    std::istringstream lines(readRecording(path));
    for (std::string line; std::getline(lines, line);) {
      iotrace::ParsedLine parsed = iotrace::parseJsonLine(line);
      EXPECT_TRUE(parsed.problem.empty()) << parsed.problem << "\n" << line;
      if (parsed.record) all.push_back(*parsed.record);
    }
    return all;
  }
};

// Every byte comes back from the JSON form as it was moved, binary or not.
TEST_F(JsonTraceTest, KeepsEveryByteAndWord) {
  const int ud = open(1);
  write(ud, "BIN?\n");
  const std::string block = read(ud, 100);
  const std::vector<iotrace::TraceRecord> all = records();
  // Opening, writing and reading make one record each; the checks below rely on that order.
  ASSERT_EQ(all.size(), 3u) << readRecording(path);
  EXPECT_EQ(all[0].entry, "ibdev");
  EXPECT_EQ(all[0].result, ud);
  // Argument 0 is the descriptor and argument 1 the data, kept as bytes with the newline.
  EXPECT_EQ(all[1].arguments[1].bytes, iotrace::Bytes({'B', 'I', 'N', '?', '\n'}));
  ASSERT_TRUE(all[2].received.has_value());
  EXPECT_EQ(std::string(all[2].received->begin(), all[2].received->end()), block);
  // The ibsta() helper reads the published variable and makes no driver call, so it still holds
  // the read's status and adds no record.
  EXPECT_EQ(all[2].ibsta, ibsta());
  EXPECT_EQ(all[2].ibcntl, 15);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Sequence numbers start at 1, while the vector starts at 0.
    EXPECT_EQ(all[i].sequence, i + 1);
    EXPECT_EQ(all[i].thread, 1u);
    EXPECT_TRUE(all[i].simulatedMicros.has_value());
  }
}

// After ibfind the record says where the name led, read without a call: the
// simulated clock and the status stay as the ibfind left them.
TEST_F(JsonTraceTest, FindRecordsWhereTheNameLed) {
  const int device = g.ibfindA("second");
  ASSERT_GE(device, 0);
  // Copied now, because the next ibfind overwrites the published status.
  const std::int32_t status = ibsta();
  const int board = g.ibfindA("gpib0");
  ASSERT_GE(board, 0);
  EXPECT_EQ(g.ibfindA("nobody"), -1);
  EXPECT_EQ(ibsta() & ERR, ERR);
  const std::vector<iotrace::TraceRecord> all = records();
  ASSERT_EQ(all.size(), 3u) << readRecording(path);
  ASSERT_TRUE(all[0].found.has_value()) << readRecording(path);
  EXPECT_EQ(all[0].found->board, 0);
  EXPECT_EQ(all[0].found->pad, 4);
  EXPECT_EQ(all[0].found->sad, 0x62);
  EXPECT_EQ(all[0].ibsta, status);
  // The start of the first call plus its duration must be the start of the second. Looking up
  // where the name led may therefore not cost simulated time.
  EXPECT_EQ(all[1].simulatedMicros, *all[0].simulatedMicros + *all[0].simulatedDurationMicros)
      << "no simulated time passes between the calls";
  ASSERT_TRUE(all[1].found.has_value()) << readRecording(path);
  EXPECT_EQ(all[1].found->board, 0);
  // A board name leads to a board alone, so both device addresses are absent and not zero.
  EXPECT_FALSE(all[1].found->pad.has_value());
  EXPECT_FALSE(all[1].found->sad.has_value());
  EXPECT_FALSE(all[2].found.has_value()) << "a name that opened nothing";
}

}  // namespace
}  // namespace orvane::simtest
