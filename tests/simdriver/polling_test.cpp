// Serial poll, SRQ and parallel poll.
#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

const std::uint16_t kPolled[] = {1, 2, 0x6204, NOADDR};

// Starts from -1, so a call that leaves the result unwritten shows up as neither 0 nor 1.
std::int16_t testSrq() {
  std::int16_t line = -1;
  sim().TestSRQ(0, &line);
  return line;
}

// The poll adds the request bit 0x40 to the status byte: 0x11 becomes 0x51. Polling also ends the
// request, so SRQ is released and the second poll returns plain 0x11.
TEST_F(SimBusTest, SerialPollReturnsTheStatusByteAndClearsRqs) {
  bench.meter->statusByte = 0x11;
  bench.meter->service = true;
  g.ibconfig(0, IbcAUTOPOLL, 0);  // the poll on the bus: the driver must not take the request first
  const int ud = open(1);
  EXPECT_EQ(testSrq(), 1);
  EXPECT_TRUE(g.ibwait(0, 0) & SRQI);
  EXPECT_TRUE(g.ibwait(ud, 0) & RQS);
  char spr = 0;
  g.ibrsp(ud, &spr);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(static_cast<std::uint8_t>(spr), 0x51);
  EXPECT_EQ(testSrq(), 0);
  EXPECT_FALSE(g.ibwait(0, 0) & SRQI);
  g.ibrsp(ud, &spr);
  EXPECT_EQ(static_cast<std::uint8_t>(spr), 0x11);
}

// The driver's own poll takes the request off the bus and stores the byte with its request bit.
// RQS stays set for the device until ibrsp hands out that byte, 0x01 as 0x41.
TEST_F(SimBusTest, AutopollKeepsStatusBytesForIbrsp) {
  const int ud = open(1);
  g.ibconfig(0, 0x07, 1);
  bench.meter->statusByte = 0x01;
  bench.meter->service = true;
  EXPECT_EQ(testSrq(), 0);  // polled by the driver: SRQ released
  EXPECT_TRUE(g.ibwait(ud, 0) & RQS);
  char spr = 0;
  EXPECT_FALSE(g.ibrsp(ud, &spr) & ERR);
  EXPECT_EQ(spr, 0x41);
  EXPECT_FALSE(g.ibwait(ud, 0) & RQS);
}

// Each testSrq() lets the driver poll one request, giving six bytes numbered 0 to 5. The first
// four are kept, as 0x40 to 0x43. The first ibrsp reports the loss with ESTB and still delivers
// the oldest byte; the next three come without an error.
TEST_F(SimBusTest, AutopollQueueOverflowIsEstb) {
  const int ud = open(1);
  g.ibconfig(0, 0x07, 1);
  for (int n = 0; n < 6; ++n) {
    bench.meter->statusByte = static_cast<std::uint8_t>(n);
    bench.meter->service = true;
    testSrq();
  }
  char spr = 0;
  g.ibrsp(ud, &spr);
  EXPECT_EQ(ibsta() & ERR, ERR);
  EXPECT_EQ(iberr(), ESTB);
  EXPECT_EQ(spr, 0x40);  // the oldest kept
  for (int n = 1; n < 4; ++n) {
    EXPECT_FALSE(g.ibrsp(ud, &spr) & ERR);
    EXPECT_EQ(spr, 0x40 | n);
  }
}

TEST_F(SimBusTest, SrqIsTheOrOfAllRequests) {
  bench.meter->service = true;
  bench.second->service = true;
  char spr = 0;
  g.ibrsp(open(1), &spr);
  EXPECT_EQ(testSrq(), 1);  // the second still asks
  g.ibrsp(open(4, 0x62), &spr);
  EXPECT_EQ(testSrq(), 0);
}

// The time limit passes without an answer, and the caller's byte keeps its old value.
TEST_F(SimBusTest, SerialPollOfAnAbsentDeviceTimesOut) {
  char spr = 0x55;
  g.ibrsp(open(20), &spr);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(iberr(), EABO);
  EXPECT_EQ(spr, 0x55);
}

// Devices that do not ask for service are polled as well and return their plain status. Only the
// third has the request bit: 0x04 becomes 0x44.
TEST_F(SimBusTest, AllSpollPollsEveryDeviceOfTheList) {
  bench.meter->statusByte = 0x01;
  bench.eosOnly->statusByte = 0x02;
  bench.second->statusByte = 0x04;
  bench.second->service = true;
  std::int16_t results[3] = {-1, -1, -1};
  g.AllSpoll(0, kPolled, results);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(results[0], 0x01);
  EXPECT_EQ(results[1], 0x02);
  EXPECT_EQ(results[2], 0x44);
  EXPECT_EQ(testSrq(), 0);
}

// ibcntl is 1: one device was polled before the silent one, which is also the index of address 20
// in the list.
TEST_F(SimBusTest, AllSpollStopsAtTheFirstSilentDevice) {
  const std::uint16_t list[] = {1, 20, 2, NOADDR};
  std::int16_t results[3] = {};
  g.AllSpoll(0, list, results);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(iberr(), EABO);
  EXPECT_EQ(ibcntl(), 1);
}

// ibcntl is the index in the list, here 1 for address 2. The poll that finds the device also ends
// its request, so the second search finds none: ETAB, with ibcntl at the list's length without
// NOADDR.
TEST_F(SimBusTest, FindRqsNamesTheRequestingDevice) {
  bench.eosOnly->statusByte = 0x08;
  bench.eosOnly->service = true;
  std::int16_t result = 0;
  g.FindRQS(0, kPolled, &result);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(ibcntl(), 1);
  EXPECT_EQ(result, 0x48);
  g.FindRQS(0, kPolled, &result);
  EXPECT_EQ(iberr(), ETAB);
  EXPECT_EQ(ibcntl(), 3);
}

TEST_F(SimBusTest, ReadStatusByteOfOneAddress) {
  bench.second->statusByte = 0x20;
  std::int16_t result = 0;
  g.ReadStatusByte(0, 0x6204, &result);
  EXPECT_FALSE(ibsta() & ERR);
  EXPECT_EQ(result, 0x20);
}

// Simulated time is in microseconds. The wait moves it to exactly the moment of the request, 5 s
// on, and no further.
TEST_F(SimBusTest, WaitSrqLetsSimulatedTimePassToTheRequest) {
  const std::int64_t start = g.simControlNow();
  bench.meter->serviceAt = start + 5000000;
  std::int16_t result = 0;
  g.WaitSRQ(0, &result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(ibsta() & TIMO);
  EXPECT_EQ(g.simControlNow() - start, 5000000);
}

// The result starts at 7 to prove that a timeout writes 0.
TEST_F(SimBusTest, WaitSrqTimesOutWhenNobodyAsks) {
  std::int16_t result = 7;
  g.WaitSRQ(0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(ibsta() & TIMO);
}

struct WaitCase {
  const char* name;
  bool device;
  int mask;
  // The meter asks for service 2 s of simulated time after the case starts.
  bool requestLater;
  int expected;               // bits that must be set
  int absent;                 // bits that must be clear
  std::string commands = "";  // sent with ibcmd before the wait
};

void PrintTo(const WaitCase& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

// Both strings address board 0 and the meter at 1 in opposite roles, after UNL has removed earlier
// listeners.
const std::string kBoardTalks = {char(UNL), char(TAD + 0), char(LAD + 1)};
const std::string kBoardListens = {char(UNL), char(LAD + 0), char(TAD + 1)};

// TIMO in the mask ends a wait whose event never comes. Reaching the time limit is no error, so
// the timeout cases also demand that ERR is clear.
const WaitCase kWaits[] = {
    {"BoardSrqiArrives", false, SRQI | TIMO, true, SRQI, TIMO},
    {"BoardSrqiTimesOut", false, SRQI | TIMO, false, TIMO, SRQI | ERR},
    {"DeviceRqsArrives", true, RQS | TIMO, true, RQS, TIMO},
    {"DeviceRqsTimesOut", true, RQS | TIMO, false, TIMO, RQS | ERR},
    {"CmplWithoutIoIsAtOnce", true, CMPL, false, CMPL, TIMO | ERR},
    {"BoardCicIsAtOnce", false, CIC, false, CIC, TIMO},
    {"ZeroMaskReportsTheState", false, 0, false, CMPL | CIC, TIMO},
    {"BoardAtnAfterCommands", false, ATN | TIMO, false, ATN, TIMO, kBoardTalks},
    {"BoardTacsWhenAddressedToTalk", false, TACS | TIMO, false, TACS, TIMO | LACS, kBoardTalks},
    {"BoardLacsWhenAddressedToListen", false, LACS | TIMO, false, LACS, TIMO | TACS, kBoardListens},
    {"BoardLacsTimesOutWhenTalking", false, LACS | TIMO, false, TIMO, LACS | ERR, kBoardTalks},
    {"BoardAsADeviceIsNeverRemote", false, REM | LOK | DTAS | DCAS | TIMO, false, TIMO, REM | LOK | DTAS | DCAS},
};

class WaitTest : public SimBusTest, public ::testing::WithParamInterface<WaitCase> {};

// The request is scheduled before the wait because the wait itself moves simulated time. A device
// is opened with a limit of 10 s, so the request at 2 s comes first.
TEST_P(WaitTest, IbwaitEndsOnTheMaskOrTheTimeLimit) {
  const WaitCase& w = GetParam();
  if (w.requestLater) bench.meter->serviceAt = g.simControlNow() + 2000000;
  const int ud = w.device ? open(1) : 0;
  if (!w.commands.empty()) g.ibcmd(0, w.commands.data(), static_cast<int>(w.commands.size()));
  const int status = g.ibwait(ud, w.mask);
  EXPECT_TRUE(has(status, w.expected)) << std::hex << status;
  EXPECT_EQ(status & w.absent, 0) << std::hex << status;
}

INSTANTIATE_TEST_SUITE_P(Masks, WaitTest, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// SRQI belongs to a board and RQS to a device. Each is refused on the other kind of descriptor.
TEST_F(SimBusTest, IbwaitRejectsBitsAUnitCannotWaitFor) {
  EXPECT_EQ(g.ibwait(open(1), SRQI) & ERR, ERR);
  EXPECT_EQ(iberr(), EARG);
  EXPECT_EQ(g.ibwait(0, RQS) & ERR, ERR);
  EXPECT_EQ(iberr(), EARG);
}

// The line is asserted although no device asks for service. A wait for RQS therefore ends with
// ESRQ, and FindRQS finds nobody in the list.
TEST_F(SimBusTest, StuckSrqIsReported) {
  g.simControlSetSrqStuck(0, 1);
  EXPECT_EQ(testSrq(), 1);
  g.ibwait(open(1), RQS);
  EXPECT_EQ(iberr(), ESRQ);
  std::int16_t result = 0;
  g.FindRQS(0, kPolled, &result);
  EXPECT_EQ(iberr(), ETAB);
}

TEST_F(SimBusTest, ParallelPollReportsConfiguredLines) {
  bench.meter->ist = true;
  bench.eosOnly->ist = false;
  g.PPollConfig(0, 1, 3, 1);  // line 3 (DIO3) when ist is 1
  g.PPollConfig(0, 2, 5, 0);  // line 5 when ist is 0
  std::int16_t response = 0;
  g.PPoll(0, &response);
  EXPECT_FALSE(ibsta() & ERR);
  EXPECT_EQ(response, 0x04 | 0x10);
  const std::uint16_t one[] = {2, NOADDR};
  g.PPollUnconfig(0, one);
  g.PPoll(0, &response);
  EXPECT_EQ(response, 0x04);
  char ppr = 0;
  g.ibppc(open(1), PPD);
  g.ibrpp(0, &ppr);
  EXPECT_EQ(ppr, 0);
}

}  // namespace
}  // namespace orvane::simtest
