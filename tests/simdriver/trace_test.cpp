// The call trace named by ORVANE_SIM_TRACE.
#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {

class TraceTest : public SimBusTest {
 protected:
  void SetUp() override {
    path = scratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".trace");
    setEnvironment("ORVANE_SIM_TRACE", path);
    SimBusTest::SetUp();
  }
  bool contains(const std::string& part) { return readFile(path).find(part) != std::string::npos; }
  std::string path;
};

TEST_F(TraceTest, CallsArgumentsDataAndStatus) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  read(ud, 100);
  const std::string trace = readFile(path);
  EXPECT_TRUE(contains("ibdev(0, 1, 0, 13, 1, 0) -> " + std::to_string(ud))) << trace;
  EXPECT_TRUE(contains("sent 6 bytes: \"*IDN?\\n\"")) << trace;
  EXPECT_TRUE(contains("received 17 bytes: \"TEST,METER,1,1.0\\n\"")) << trace;
  EXPECT_TRUE(contains("ibsta 0x2100 (END CMPL)  iberr 0  ibcntl 17")) << trace;
}

TEST_F(TraceTest, ErrorsByName) {
  write(open(20), "x");
  EXPECT_TRUE(contains("ibsta 0x8100 (ERR CMPL)  iberr 2 (ENOL)  ibcntl 0")) << readFile(path);
}

TEST_F(TraceTest, BinaryDataAsHexDump) {
  const int ud = open(1);
  write(ud, "BIN?\n");
  read(ud, 100);
  EXPECT_TRUE(contains("received 15 bytes:\n      0000  23 32 31 30 00 0a 80 ff 0d 0a 41 7f 0a 01 0a     #210......A....")) << readFile(path);
}

// A status byte is a value: 0x40 in hex, never as the text "@".
TEST_F(TraceTest, StatusBytesInHex) {
  bench.meter->statusByte = 0x10;
  bench.meter->service = true;
  const int ud = open(1);
  char spr = 0;
  g.ibrsp(ud, &spr);
  std::int16_t result = 0;
  g.ReadStatusByte(0, 1, &result);
  const std::string trace = readFile(path);
  EXPECT_TRUE(contains("status byte 0x50\n")) << trace;
  EXPECT_TRUE(contains("status byte 0x10\n")) << trace;
}

// What a call writes back is what a reader of the trace is looking for.
TEST_F(TraceTest, ValuesWrittenBack) {
  bench.meter->service = true;
  std::int16_t result = 0;
  g.WaitSRQ(0, &result);
  g.ibln(0, 1, 0, &result);
  std::int32_t value = 0;
  g.ibask(0, 0x03, &value);  // the board's time limit
  g.iblines(0, &result);
  const std::string trace = readFile(path);
  EXPECT_TRUE(contains("WaitSRQ(0, ")) << trace;
  EXPECT_NE(trace.find("    result 1\n", trace.find("WaitSRQ(")), std::string::npos) << trace;
  EXPECT_NE(trace.find("    listener 1\n", trace.find("ibln(")), std::string::npos) << trace;
  EXPECT_NE(trace.find("    value 13\n", trace.find("ibask(")), std::string::npos) << trace;
  EXPECT_NE(trace.find("    lines 0x", trace.find("iblines(")), std::string::npos) << trace;
}

TEST_F(TraceTest, MultiDeviceRoutinesHaveNoResult) {
  std::int16_t result = 0;
  g.TestSRQ(0, &result);
  const std::string trace = readFile(path);
  EXPECT_NE(trace.find("TestSRQ(0, "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("TestSRQ(0, 0x"), trace.find("TestSRQ("));  // a pointer argument
  EXPECT_EQ(trace.find(") -> ", trace.find("TestSRQ(")), std::string::npos);
}

}  // namespace
}  // namespace orvane::simtest
