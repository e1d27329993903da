// The 488.2 routines with bus addresses and address lists.
#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

// The result is cut to ibcntl, so a short answer does not carry the buffer's zero bytes. The
// status of the Receive stays in ibsta() and iberr() for the caller to check. A negative count
// must not be passed: it would become a huge buffer size.
std::string receive(int address, int count = 256, int termination = STOPend) {
  std::string buffer(static_cast<std::size_t>(count), '\0');
  sim().Receive(0, address, buffer.data(), count, termination);
  return buffer.substr(0, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
}

// Asks for primaries 1 to 30, with room for 31 results. A device without a secondary is reported
// as its plain primary, the one at 4 as the packed 0x6204.
TEST_F(SimBusTest, FindLstnReportsEveryListenerWithItsSecondary) {
  std::vector<std::uint16_t> pads;
  for (std::uint16_t pad = 1; pad <= 30; ++pad) pads.push_back(pad);
  pads.push_back(NOADDR);
  std::int16_t found[31] = {};
  g.FindLstn(0, pads.data(), found, 31);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  ASSERT_EQ(ibcntl(), 5);  // not the switched-off one at 9, not the talk-only one at 11
  EXPECT_EQ(found[0], 1);
  EXPECT_EQ(found[1], 2);
  EXPECT_EQ(found[2], 3);
  EXPECT_EQ(found[3], 0x6204);
  EXPECT_EQ(found[4], 13);
}

// Three devices listen but the table holds two: the call fails with ETAB, and ibcntl tells how
// many entries were stored.
TEST_F(SimBusTest, FindLstnBeyondTheLimitIsATableError) {
  const std::uint16_t pads[] = {1, 2, 3, NOADDR};
  std::int16_t found[2] = {};
  g.FindLstn(0, pads, found, 2);
  EXPECT_EQ(iberr(), ETAB);
  EXPECT_EQ(ibcntl(), 2);
}

// The device at 4 answers only with its secondary 0x62. NO_SAD asks for the primary alone and so
// misses it, while ALL_SAD finds it under any secondary. Primary 31 is out of range and is an
// error, not a "no".
TEST_F(SimBusTest, IblnAsksOneAddress) {
  std::int16_t listen = -1;
  g.ibln(0, 4, 0x62, &listen);
  EXPECT_EQ(listen, 1);
  g.ibln(0, 4, NO_SAD, &listen);
  EXPECT_EQ(listen, 0);
  g.ibln(0, 4, ALL_SAD, &listen);
  EXPECT_EQ(listen, 1);
  g.ibln(0, 9, NO_SAD, &listen);
  EXPECT_EQ(listen, 0);
  g.ibln(0, 31, NO_SAD, &listen);
  EXPECT_EQ(iberr(), EARG);
}

// NLend adds a newline that ibcntl does not count, and the instrument stores the message without
// it. The newline in the answer is part of the data received.
TEST_F(SimBusTest, SendAndReceive) {
  g.Send(0, 1, "*IDN?", 5, NLend);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(ibcntl(), 5);
  EXPECT_EQ(bench.meter->messages.back(), "*IDN?");
  EXPECT_EQ(receive(1), kMeterIdentity + "\n");
  EXPECT_TRUE(ibsta() & END);
}

// A termination value other than STOPend is a byte that ends the transfer. It is kept in the data
// and sets END. The second half stops at the first comma, in the middle of the meter's identity.
TEST_F(SimBusTest, ReceiveWithATerminationByte) {
  g.Send(0, 2, "*IDN?", 5, NLend);
  EXPECT_EQ(receive(2, 256, '\r'), "EOSONLY\r");
  EXPECT_TRUE(ibsta() & END);
  g.Send(0, 1, "*IDN?", 5, NLend);
  EXPECT_EQ(receive(1, 256, ','), "TEST,");
}

struct EndMode {
  const char* name;
  int mode;
  std::vector<std::string> messages;
};

void PrintTo(const EndMode& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

class EndModeTest : public SimBusTest, public ::testing::WithParamInterface<EndMode> {};

// SendDataBytes takes no address, so SendSetup must make the meter a listener first. With NULLend
// the two bytes are transferred and counted, but nothing marks the end of the message, so the
// meter has no complete one to record.
TEST_P(EndModeTest, SendDataBytesEndsAsTheModeSays) {
  bench.meter->messages.clear();
  const std::uint16_t list[] = {1, NOADDR};
  g.SendSetup(0, list);
  g.SendDataBytes(0, "AB", 2, GetParam().mode);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(ibcntl(), 2);
  EXPECT_EQ(bench.meter->messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(Modes, EndModeTest,
                         ::testing::Values(EndMode{"NullEnd", NULLend, {}}, EndMode{"NewlineEnd", NLend, {"AB"}},
                                           EndMode{"EoiWithLastByte", DABend, {"AB"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBusTest, SendListReachesEveryListener) {
  const std::uint16_t list[] = {1, 2, 0x6204, NOADDR};
  g.SendList(0, list, "*CLS", 4, NLend);
  EXPECT_FALSE(ibsta() & ERR);
  for (TestInstrument* i : {bench.meter, bench.eosOnly, bench.second}) EXPECT_EQ(i->messages.back(), "*CLS");
}

// RcvRespMsg reads from the talker that ReceiveSetup addressed, so the second call goes on where
// the first stopped. The 17-byte answer splits into 8 and 9 bytes. The first part fills the buffer
// before the end of the answer, hence no END.
TEST_F(SimBusTest, ReceiveSetupThenRcvRespMsg) {
  g.Send(0, 1, "*IDN?", 5, NLend);
  g.ReceiveSetup(0, 1);
  char buffer[8];
  g.RcvRespMsg(0, buffer, 8, STOPend);
  EXPECT_EQ(text(buffer, 8), "TEST,MET");
  EXPECT_FALSE(ibsta() & END);
  char rest[64];
  g.RcvRespMsg(0, rest, 64, STOPend);
  EXPECT_EQ(text(rest, static_cast<std::size_t>(ibcntl())), "ER,1,1.0\n");
}

// Besides the device clear, each device on the list gets *RST as its last message.
TEST_F(SimBusTest, ResetSysClearsAndResetsTheList) {
  const std::uint16_t list[] = {1, 2, NOADDR};
  g.ResetSys(0, list);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(bench.meter->clears, 1);
  EXPECT_EQ(bench.meter->messages.back(), "*RST");
  EXPECT_EQ(bench.eosOnly->messages.back(), "*RST");
}

// The second instrument answers its self-test with 1. A non-zero result is a failed device, not an
// error of the call: ERR stays clear and ibcntl holds the number of failures.
TEST_F(SimBusTest, TestSysCountsTheDevicesThatFail) {
  const std::uint16_t list[] = {1, 0x6204, NOADDR};
  std::int16_t results[2] = {-1, -1};
  g.TestSys(0, list, results);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(ibcntl(), 1);
}

// A *TST? answer that is not a whole number of 16 bits is no self-test
// result: the device counts as failed, with the lowest 16-bit value.
struct SelfTestAnswer {
  const char* name;
  const char* answer;
  std::int16_t result;
  // The quotes make the empty answer and the one with blanks visible in the test output.
  friend void PrintTo(const SelfTestAnswer& a, std::ostream* out) { *out << '"' << a.answer << '"'; }
};

// Not zero, so a device with an unusable answer is also counted as failed.
constexpr std::int16_t kNotAResult = -32768;
// 32767 and 32768 lie on either side of the upper limit. The very long numbers fit no integer
// type, so they show that an overflow must not wrap round to a plausible result.
constexpr SelfTestAnswer kSelfTestAnswers[] = {
    {"Passed", "0", 0},
    {"FailedWithCode", "17", 17},
    {"Negative", "-3", -3},
    {"PlusSign", "+7", 7},
    {"Blanks", "  12 ", 12},
    {"Largest", "32767", 32767},
    {"OneTooLarge", "32768", kNotAResult},
    {"BeyondAnyInteger", "99999999999999999999999", kNotAResult},
    {"HugeNegative", "-99999999999999999999999", kNotAResult},
    {"Empty", "", kNotAResult},
    {"Words", "PASS", kNotAResult},
    {"Decimal", "1.5", kNotAResult},
    {"TrailingText", "12abc", kNotAResult},
    {"SignsOnly", "+-", kNotAResult},
};

class TestSysAnswer : public SimBusTest, public ::testing::WithParamInterface<SelfTestAnswer> {};

// The instrument at 0x6204 fails in each case with 1, so ibcntl is 1 when the meter passes and 2
// when it does not.
TEST_P(TestSysAnswer, GivesADefinedResult) {
  bench.meter->reply("*TST?", GetParam().answer);
  const std::uint16_t list[] = {1, 0x6204, NOADDR};
  std::int16_t results[2] = {-1, -1};
  g.TestSys(0, list, results);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(results[0], GetParam().result);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(ibcntl(), GetParam().result == 0 ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, TestSysAnswer, ::testing::ValuesIn(kSelfTestAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody is at 20, and the device at 9 is switched off, so neither address has a listener.
TEST_F(SimBusTest, SendToNobodyIsEnol) {
  g.Send(0, 20, "*IDN?", 5, NLend);
  EXPECT_EQ(iberr(), ENOL);
  const std::uint16_t list[] = {9, NOADDR};
  g.SendList(0, list, "x", 1, DABend);
  EXPECT_EQ(iberr(), ENOL);
}

struct BadList {
  const char* name;
  std::vector<std::uint16_t> list;
};

void PrintTo(const BadList& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

class BadListTest : public SimBusTest, public ::testing::WithParamInterface<BadList> {};

// The whole list is checked before anything is sent. In PrimaryTooHigh the meter's valid address
// comes first, and the meter must still receive nothing.
TEST_P(BadListTest, IsAnArgumentError) {
  g.SendList(0, GetParam().list.data(), "x", 1, NLend);
  EXPECT_EQ(ibsta() & ERR, ERR);
  EXPECT_EQ(iberr(), EARG);
  EXPECT_TRUE(bench.meter->messages.empty());
}

// Secondaries run from 0x60 to 0x7E, so 0x5F and 0x7F are the nearest values outside. A list that
// holds only NOADDR is refused too.
INSTANTIATE_TEST_SUITE_P(Lists, BadListTest,
                         ::testing::Values(BadList{"PrimaryTooHigh", {1, 31, NOADDR}},
                                           BadList{"SecondaryTooHigh", {0x7F01, NOADDR}},
                                           BadList{"SecondaryTooLow", {0x5F01, NOADDR}}, BadList{"Empty", {NOADDR}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBusTest, BadArgumentsOfTheRoutines) {
  g.Send(0, 1, "x", 1, 7);
  EXPECT_EQ(iberr(), EARG);
  g.Send(0, 1, nullptr, 3, NLend);
  EXPECT_EQ(iberr(), EARG);
  char buffer[4];
  g.Receive(0, 1, buffer, -1, STOPend);
  EXPECT_EQ(iberr(), EARG);
  g.Receive(0, 1, buffer, 4, 0x1FF);
  EXPECT_EQ(iberr(), EARG);
  g.PPollConfig(0, 1, 9, 0);
  EXPECT_EQ(iberr(), EARG);
  g.AllSpoll(0, nullptr, nullptr);
  EXPECT_EQ(iberr(), EARG);
  g.Send(4, 1, "x", 1, NLend);
  EXPECT_EQ(iberr(), ENEB);
}

}  // namespace
}  // namespace orvane::simtest
