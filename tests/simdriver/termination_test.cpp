// How reads end: EOI, the EOS byte (7- or 8-bit compare), or the count, and
// what a timeout leaves.
#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

// One row of the read table. `expected` serves two checks, since its length is also the expected
// ibcntl, and `bits` is the exact value of ERR, TIMO and END together, so 0 means that none of the
// three may be set.
struct Termination {
  const char* name;
  int pad;
  const char* query;
  int eos;    // ibeos value
  int count;  // read count
  std::string expected;
  int bits;  // END, or ERR|TIMO
};

void PrintTo(const Termination& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

// The rows turn on small differences. The identity is 16 characters, so a count of 17 takes in its
// newline and still reports END. An EOS of 0x8D masked to seven bits is 0x0D and matches '\r';
// with BIN the full byte is compared, nothing matches, and the read runs into the time limit. In
// the binary block the first 0x0A is the sixth byte, so an EOS of '\n' cuts the read there.
const Termination kTerminations[] = {
    {"EoiEndsTheRead", 1, "*IDN?", 0, 100, kMeterIdentity + "\n", END},
    {"CountExactlyTheMessageStillSeesEoi", 1, "*IDN?", 0, 17, kMeterIdentity + "\n", END},
    {"ShortCountEndsWithoutEnd", 1, "*IDN?", 0, 4, "TEST", 0},
    {"EosByteEndsTheRead", 2, "*IDN?", REOS | '\r', 100, "EOSONLY\r", END},
    {"EosSevenBitCompareIgnoresBitSeven", 2, "*IDN?", REOS | 0x8D, 100, "EOSONLY\r", END},
    {"EosEightBitCompareNeedsTheWholeByte", 2, "*IDN?", REOS | BIN | 0x8D, 100, "EOSONLY\r", ERR | TIMO},
    {"WithoutEosNoEoiTimesOutWithWhatArrived", 2, "*IDN?", 0, 100, "EOSONLY\r", ERR | TIMO},
    {"EosByteInsideBinaryDataEndsTheReadEarly", 1, "BIN?", REOS | BIN | '\n', 100, kBinaryBlock.substr(0, 6), END},
    {"BinaryDataWithoutEosArrivesWhole", 1, "BIN?", 0, 100, kBinaryBlock + "\n", END},
    {"XeosAloneDoesNotEndReads", 1, "BIN?", XEOS | '\n', 100, kBinaryBlock + "\n", END},
};

class TerminationTest : public SimBusTest, public ::testing::WithParamInterface<Termination> {};

// Sends the query under the row's EOS mode, reads once, and checks data, status and count
// together. The one-second limit lets the rows without an ending run out on the simulated clock.
TEST_P(TerminationTest, ReadEndsAsTheModeSays) {
  const Termination& t = GetParam();
  const int ud = open(t.pad, 0, T1s);
  g.ibeos(ud, t.eos);
  ASSERT_FALSE(write(ud, std::string(t.query) + "\n") & ERR) << iberr();
  const std::string got = read(ud, t.count);
  EXPECT_EQ(got, t.expected);
  // Masking with the three bits makes this an exact match: an END that comes with a timeout fails
  // the row just as a missing one does.
  EXPECT_EQ(ibsta() & (ERR | TIMO | END), t.bits);
  // The count holds for failed reads too: a timeout after "EOSONLY\r" still reports the 8 bytes
  // that arrived.
  EXPECT_EQ(ibcntl(), static_cast<int>(t.expected.size()));
  if (t.bits & ERR) { EXPECT_EQ(iberr(), EABO); }
  EXPECT_TRUE(ibsta() & CMPL);
}

INSTANTIATE_TEST_SUITE_P(Reads, TerminationTest, ::testing::ValuesIn(kTerminations),
                         [](const auto& info) { return std::string(info.param.name); });

// Only one query is sent. The second read gets the remaining 12 characters and the newline, and
// END belongs to it because EOI comes with the last byte of the message.
TEST_F(SimBusTest, TheRestOfAMessageStaysForTheNextRead) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  EXPECT_EQ(read(ud, 4), "TEST");
  EXPECT_FALSE(ibsta() & END);
  EXPECT_EQ(read(ud, 100), kMeterIdentity.substr(4) + "\n");
  EXPECT_TRUE(ibsta() & END);
}

// The message is 3000 letters and a newline, 3001 bytes: five full chunks make 2560, and the sixth
// brings the last 441 with END.
TEST_F(SimBusTest, LongMessageReadInChunks) {
  const int ud = open(1);
  write(ud, "LONG?\n");
  std::string whole;
  int chunks = 0;
  for (;;) {
    const std::string chunk = read(ud, 512);
    ASSERT_FALSE(ibsta() & ERR) << iberr();
    whole += chunk;
    ++chunks;
    // Leaves before the size check, because the last chunk is shorter than 512.
    if (ibsta() & END) break;
    EXPECT_EQ(chunk.size(), 512u);
    // Bounds the loop if END fails to arrive.
    ASSERT_LT(chunks, 10);
  }
  EXPECT_EQ(whole, longMessage() + "\n");
  EXPECT_EQ(chunks, 6);
}

// With ibeot at 0 the meter keeps "*ID" as an unfinished message. The second write carries EOI on
// its last byte, so the two pieces join into one message.
TEST_F(SimBusTest, WriteEndsWithEoiOnlyWhenAsked) {
  const int ud = open(1);
  g.ibeot(ud, 0);
  write(ud, "*ID");
  EXPECT_TRUE(bench.meter->messages.empty());  // no EOI, no terminator: the message goes on
  g.ibeot(ud, 1);
  write(ud, "N?");
  ASSERT_EQ(bench.meter->messages.size(), 1u);
  EXPECT_EQ(bench.meter->messages[0], "*IDN?");
}

// ibeot is off, so the EOS byte is what brings EOI. The recorded messages keep their ';', which
// shows that EOI ended them and not an input terminator, since the instrument drops a terminator.
TEST_F(SimBusTest, XeosSendsEoiWithTheEosByte) {
  const int ud = open(1);
  g.ibeot(ud, 0);
  g.ibeos(ud, XEOS | ';');
  write(ud, "A;B;");
  EXPECT_EQ(bench.meter->messages, (std::vector<std::string>{"A;", "B;"}));
}

struct TimeoutCase {
  int tmo;
  std::int64_t micros;
};

void PrintTo(const TimeoutCase& t, std::ostream* out) {
  std::ostream& o = *out;
  o << "T" << t.tmo;
}

class TimeoutTest : public SimBusTest, public ::testing::WithParamInterface<TimeoutCase> {};

// Nothing is sent first, so the meter has no output and the read must use up its limit. The clock
// is sampled after open, which keeps the opening call out of the measurement.
TEST_P(TimeoutTest, ReadFromSilentDeviceTakesTheTimeLimitOfSimulatedTime) {
  const int ud = open(1, 0, GetParam().tmo);
  const std::int64_t before = g.simControlNow();
  read(ud, 10);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(iberr(), EABO);
  EXPECT_EQ(ibcntl(), 0);
  // The time limit, and the call's own bus time (overhead and addressing), some microseconds.
  const std::int64_t took = g.simControlNow() - before;
  // The limit is a lower bound, and less than 100 microseconds is allowed on top. For code 1 that
  // means at least 10 and under 110 microseconds.
  EXPECT_GE(took, GetParam().micros);
  EXPECT_LT(took, GetParam().micros + 100);
}

// The codes run from 10 microseconds to 1000 seconds, the longest being measured on the simulated
// clock like the others.
INSTANTIATE_TEST_SUITE_P(Codes, TimeoutTest,
                         ::testing::Values(TimeoutCase{1, 10}, TimeoutCase{5, 1000}, TimeoutCase{11, 1000000},
                                           TimeoutCase{13, 10000000}, TimeoutCase{17, 1000000000}));

// The response is due 2 s after the write. The first read gives up at 1 s but leaves the response
// staged, so the second read, with a 3 s limit, gets it without a new query.
TEST_F(SimBusTest, SlowInstrumentTimesOutBeforeItsResponse) {
  const int ud = open(3, 0, T1s);
  write(ud, "MEAS?\n");
  read(ud);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
  g.ibtmo(ud, 12);  // T3s: the response is ready at 2 s
  EXPECT_EQ(read(ud), "1.5\n");
  EXPECT_TRUE(ibsta() & END);
}

// The delay has to be set before the write, because the instrument fixes its ready time when the
// message is complete. Three seconds then outlasts the 1 s limit.
TEST_F(SimBusTest, ExtraDelayMakesAnInstrumentSlow) {
  const int ud = open(1, 0, T1s);
  ASSERT_EQ(g.simControlSetExtraDelay("meter", 3000000), 0);
  write(ud, "*IDN?\n");
  read(ud);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);
}

// With TNONE there is no limit to run out, so the read ends with EABO and TIMO must stay clear.
TEST_F(SimBusTest, NoTimeLimitAndNothingComingEndsWithAbortWithoutTimo) {
  const int ud = open(1, 0, TNONE);
  read(ud);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR);
  EXPECT_EQ(iberr(), EABO);
}

struct NoListener {
  const char* name;
  int pad;
};

void PrintTo(const NoListener& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

class NoListenerTest : public SimBusTest, public ::testing::WithParamInterface<NoListener> {};

// A write that nobody accepts counts no bytes, so ibcntl is 0 beside ENOL.
TEST_P(NoListenerTest, WriteFailsWithEnol) {
  const int ud = open(GetParam().pad);
  write(ud, "*IDN?\n");
  EXPECT_EQ(ibsta() & ERR, ERR);
  EXPECT_EQ(iberr(), ENOL);
  EXPECT_EQ(ibcntl(), 0);
}

// Four ways to have no listener: no instrument at pad 20, one without power, one that can only
// talk, and one at pad 4 that answers to secondary address 0x62 while the device is opened without
// a secondary.
INSTANTIATE_TEST_SUITE_P(Devices, NoListenerTest,
                         ::testing::Values(NoListener{"Empty", 20}, NoListener{"SwitchedOff", 9},
                                           NoListener{"TalkOnly", 11}, NoListener{"SecondaryMissing", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The descriptor is opened while the instrument is off and works once power comes on, so listening
// is decided at the time of the transfer and not at open. An unknown instrument name returns -1.
TEST_F(SimBusTest, SwitchingOnAndOffChangesWhoListens) {
  const int off = open(9);
  ASSERT_EQ(g.simControlSetPower("off", 1), 0);
  EXPECT_FALSE(write(off, "*IDN?\n") & ERR);
  EXPECT_EQ(read(off), "OFF\n");
  ASSERT_EQ(g.simControlSetPower("meter", 0), 0);
  write(open(1), "*IDN?\n");
  EXPECT_EQ(iberr(), ENOL);
  EXPECT_EQ(g.simControlSetPower("nobody", 0), -1);
}

// The talker's data was preloaded, so it is read without a query. The listener has a reply
// configured for "*IDN?", yet the read times out because its role keeps it from talking.
TEST_F(SimBusTest, TalkOnlyTalksAndListenOnlyListens) {
  const int talker = open(11, 0, T1s);
  EXPECT_EQ(read(talker), "12.5\n");
  EXPECT_TRUE(ibsta() & END);
  const int listener = open(13, 0, T1s);
  EXPECT_FALSE(write(listener, "*IDN?\n") & ERR);
  EXPECT_EQ(bench.listener->messages.back(), "*IDN?");
  read(listener);
  EXPECT_EQ(ibsta() & (ERR | TIMO), ERR | TIMO);  // it never talks
}

// Both opens use pad 4; the neighbouring secondary address 0x63 must not reach the instrument at
// 0x62.
TEST_F(SimBusTest, SecondaryAddressReachesOnlyThatDevice) {
  const int ud = open(4, 0x62);
  write(ud, "*IDN?\n");
  EXPECT_EQ(read(ud), "SECOND\n");
  write(open(4, 0x63), "*IDN?\n");
  EXPECT_EQ(iberr(), ENOL);
}

// The error is set on board 0, not on the meter. Clearing it is enough for the same descriptor to
// write again.
TEST_F(SimBusTest, BusErrorFailsTransfers) {
  const int ud = open(1);
  g.simControlSetBusError(0, 1);
  write(ud, "*IDN?\n");
  EXPECT_EQ(iberr(), EBUS);
  g.simControlSetBusError(0, 0);
  EXPECT_FALSE(write(ud, "*IDN?\n") & ERR);
}

}  // namespace
}  // namespace orvane::simtest
