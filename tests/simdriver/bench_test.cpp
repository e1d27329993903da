// Benches: the default bench, bench text loaded through the control call,
// and a bench file with an error, named by ORVANE_SIM_BENCH.
#include <gtest/gtest.h>

#include <fstream>

#include "abi/gpib_codes.h"
#include "tests/simdriver/sim_library.h"

namespace orvane::simtest {
namespace {

using namespace gpib;

// Sends a message and returns the reply cut to the byte count in ibcntl, so zero bytes inside
// binary data survive. A count of zero or less gives an empty string. The read follows the write,
// so ibsta and iberr afterwards describe the read, and a failed write shows only through it.
std::string query(int ud, const std::string& message, int count = 512) {
  sim().ibwrt(ud, message.data(), static_cast<int>(message.size()));
  std::string buffer(static_cast<std::size_t>(count), '\0');
  sim().ibrd(ud, buffer.data(), count);
  return buffer.substr(0, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
}

// Asks about primary addresses 1 to 30. NOADDR must close the list, since FindLstn is given no
// length for it. The 31 limits the results, and ibcntl then says how many were found.
std::vector<std::int16_t> listeners() {
  std::vector<std::uint16_t> pads;
  for (std::uint16_t pad = 1; pad <= 30; ++pad) pads.push_back(pad);
  pads.push_back(NOADDR);
  std::vector<std::int16_t> found(31);
  sim().FindLstn(0, pads.data(), found.data(), 31);
  found.resize(static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
  return found;
}

TEST(DefaultBench, InstrumentsAnswerByName) {
  const int dmm = sim().ibfindA("dmm");
  ASSERT_GE(dmm, 0);
  EXPECT_EQ(query(dmm, "*IDN?\n"), "ORVANE SIM,DMM-100,0001,1.0\n");
  EXPECT_TRUE(ibsta() & END);
}

// The instrument gen is not switched on: its address is missing from the list, and a write to it
// finds no listener.
TEST(DefaultBench, ListenersAreTheSwitchedOnInstruments) {
  EXPECT_EQ(listeners(), (std::vector<std::int16_t>{5, 7, 12, 22}));
  const int gen = sim().ibfindA("gen");
  sim().ibwrt(gen, "*IDN?\n", 6);
  EXPECT_EQ(iberr(), ENOL);
}

// The counter sends its last byte without EOI. With no EOS set, the read takes all 27 bytes, then
// waits out its time limit and fails, though the bytes are still delivered. With REOS and '\r'
// set, the same 27 bytes end the read at once with END.
TEST(DefaultBench, CounterEndsWithItsEosByte) {
  const int counter = sim().ibfindA("counter");
  sim().ibtmo(counter, T1s);
  EXPECT_EQ(query(counter, "*IDN?\n"), "ORVANE SIM,CNT-12,0004,1.0\r");
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);  // no EOI
  sim().ibeos(counter, REOS | '\r');
  EXPECT_EQ(query(counter, "*IDN?\n"), "ORVANE SIM,CNT-12,0004,1.0\r");
  EXPECT_EQ(ibsta() & (ERR | END), END);
}

// In "#212" the 2 says that two digits of length follow, and 12 is the number of data bytes, so at
// least 4 + 12 = 16 bytes must arrive. The data holds 0x00, 0x0A and 0x0D, none of which may end
// the read or the string.
TEST(DefaultBench, ScopeSendsABinaryBlock) {
  const int scope = sim().ibfindA("scope");
  const std::string block = query(scope, "CURV?\n");
  // Fatal on failure, because substr throws when its start lies past the end of a short reply.
  ASSERT_GE(block.size(), 16u);
  EXPECT_EQ(block.substr(0, 4), "#212");
  EXPECT_EQ(block.substr(4, 12), std::string("\x00\x0A\x0D\x80\xFF\x7F\x3B\x23\x00\x0A\x41\xC8", 12));
}

// *ESE 1 lets operation complete set the event summary bit (32), and *SRE 32 lets that bit request
// service. The poll therefore reads 0x40 + 0x20 = 0x60 and clears the request, while the event
// register still holds its 1 for *ESR?.
TEST(DefaultBench, MeasurementCompleteRequestsService) {
  const int dmm = sim().ibfindA("dmm");
  const std::string setup = "*CLS;*ESE 1;*SRE 32\n";
  sim().ibwrt(dmm, setup.data(), static_cast<int>(setup.size()));
  sim().ibtrg(dmm);
  // *OPC has to follow the trigger: it reports the end of operations already pending, here the
  // measurement.
  sim().ibwrt(dmm, "*OPC\n", 5);
  const std::int64_t start = sim().simControlNow();
  std::int16_t asserted = 0;
  sim().WaitSRQ(0, &asserted);
  EXPECT_EQ(asserted, 1);
  EXPECT_GT(sim().simControlNow(), start);
  char status = 0;
  sim().ibrsp(dmm, &status);
  EXPECT_EQ(status, 0x60);
  // Starts at 1 so that the 0 expected below must have been written by TestSRQ.
  std::int16_t after = 1;
  sim().TestSRQ(0, &after);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(query(dmm, "*ESR?\n"), "1\n");
}

// The refusal is read back from the instrument's own queue as -222, the SCPI code for data out of
// range, and the voltage keeps its old value.
TEST(DefaultBench, OutOfRangeSettingGoesToTheErrorQueue) {
  const int psu = sim().ibfindA("psu");
  sim().ibwrt(psu, "VOLT 40\n", 8);
  EXPECT_EQ(query(psu, "SYST:ERR?\n").substr(0, 4), "-222");
  EXPECT_EQ(query(psu, "VOLT?\n"), "0.000\n");
}

TEST(DefaultBench, FileTransfersInBothDirections) {
  const int scope = sim().ibfindA("scope");
  sim().ibwrt(scope, "CURV?\n", 6);
  const std::string file = scratchPath("curve.bin");
  sim().ibrdfA(scope, file.c_str());
  EXPECT_EQ(ibsta() & (ERR | END), END) << iberr();
  const std::string curve = readFile(file);
  EXPECT_EQ(static_cast<int>(curve.size()), ibcntl());
  EXPECT_EQ(curve.substr(0, 4), "#212");

  const std::string upload = scratchPath("upload.bin");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // sent. It holds 8 + 3 + 1 = 12 bytes, the count expected below.
  std::ofstream(upload, std::ios::binary) << "CURV #13" << std::string("\x00\x0A\xFF", 3) << "\n";
  sim().ibwrtfA(scope, upload.c_str());
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(ibcntl(), 12);
  EXPECT_EQ(query(scope, "CURV?\n"), std::string("#13\x00\x0A\xFF\n", 7));

  sim().ibwrtfA(scope, scratchPath("no-such-file").c_str());
  EXPECT_EQ(iberr(), EFSO);
  sim().ibrdfA(scope, scratchPath("no-such-folder/x").c_str());
  EXPECT_EQ(iberr(), EFSO);
}

TEST(RealTime, WaitsTakeWallClockTimeWithTheSameResults) {
  setEnvironment("ORVANE_SIM_REALTIME", "1");
  const int dmm = sim().ibfindA("dmm");
  sim().ibtmo(dmm, 7);  // 10 ms
  char buffer[16];
  sim().ibrd(dmm, buffer, 16);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(iberr(), EABO);
  sim().ibtmo(dmm, T1s);
  EXPECT_EQ(query(dmm, "*IDN?\n"), "ORVANE SIM,DMM-100,0001,1.0\n");  // after its 1 ms
  // Simulated time counts microseconds, so the 10 ms timeout alone accounts for 10000.
  EXPECT_GE(sim().simControlNow(), 10000);
}

// Nothing was sent to the instrument and there is no time limit, so only ibstop can end this read.
TEST(RealTime, IbstopEndsAnAsyncReadThatIsWaiting) {
  setEnvironment("ORVANE_SIM_REALTIME", "1");
  const int dmm = sim().ibfindA("dmm");
  sim().ibtmo(dmm, TNONE);
  std::string buffer(8, '#');
  EXPECT_FALSE(sim().ibrda(dmm, buffer.data(), 8) & ERR);
  EXPECT_TRUE(sim().ibstop(dmm) & ERR);
  EXPECT_EQ(iberr(), EABO);
  EXPECT_EQ(buffer, std::string(8, '#'));
}

TEST(BenchText, LoadedThroughTheControlCall) {
  const char text[] = "[[instrument]]\nname = \"box\"\nprimary_address = 17\nidentity = \"ACME,BOX,1,2\"\n";
  char error[256] = "untouched";
  ASSERT_EQ(sim().simControlLoadBench(text, "box.toml", error, sizeof error), 0);
  EXPECT_EQ(listeners(), (std::vector<std::int16_t>{17}));
  EXPECT_EQ(query(sim().ibfindA("box"), "*IDN?\n"), "ACME,BOX,1,2\n");
}

// A failed load does not fall back to the bench before it. Address 5 answers on the default bench,
// yet here ibdev still gives a descriptor and only the write reports that nobody listens.
TEST(BenchText, AnErrorNamesTheLineAndEmptiesTheBus) {
  const char text[] = "[[instrument]]\nname = \"box\"\nprimary_address = 44\n";
  char error[256] = {};
  EXPECT_EQ(sim().simControlLoadBench(text, "bad.toml", error, sizeof error), -1);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(std::string(error).rfind("bad.toml:", 0), 0u) << error;
  EXPECT_TRUE(listeners().empty());
  const int ud = sim().ibdev(0, 5, 0, T1s, 1, 0);
  sim().ibwrt(ud, "*IDN?\n", 6);
  EXPECT_EQ(iberr(), ENOL);
}

TEST(BenchFile, AnErrorInTheNamedFileIsReportedAndTheBusIsEmpty) {
  const std::string bench = scratchPath("broken-bench.toml");
  const std::string trace = scratchPath("broken-bench-trace.txt");
  std::ofstream(bench) << "[[instrument]]\nname = \"x\"\nprimary_address = \"five\"\n";
  setEnvironment("ORVANE_SIM_BENCH", bench);
  setEnvironment("ORVANE_SIM_TRACE", trace);
  EXPECT_TRUE(listeners().empty());
  const std::string written = readRecording(trace);
  const std::string named = "bench error: " + bench + ":3: ";  // the line of primary_address
  EXPECT_NE(written.find(named), std::string::npos) << written;
  EXPECT_NE(written.find("no instruments"), std::string::npos);
}

// The default bench does not step in for a missing file: the bus stays empty and the trace names
// the file.
TEST(BenchFile, AMissingFileIsReported) {
  const std::string trace = scratchPath("missing-bench-trace.txt");
  setEnvironment("ORVANE_SIM_BENCH", scratchPath("no-such-bench.toml"));
  setEnvironment("ORVANE_SIM_TRACE", trace);
  EXPECT_TRUE(listeners().empty());
  EXPECT_NE(readRecording(trace).find("no-such-bench.toml"), std::string::npos);
}

}  // namespace
}  // namespace orvane::simtest
