// ibconfig and ibask for every option, and the calls that leave the
// previous setting in iberr.
#include <thread>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

// One row for OptionTest: value must be accepted and read back, and bad must be refused without
// disturbing it.
struct OptionCase {
  int option;
  bool board;  // board or device descriptor
  int value;   // a valid new value
  int bad;     // a value it refuses, or INT32_MIN when it takes any
};

// GoogleTest finds this through the type's namespace when it prints a parameter. The number comes
// out in decimal, so 0x1A reads "option 26" although the test's name says 1A.
void PrintTo(const OptionCase& t, std::ostream* out) {
  std::ostream& o = *out;
  o << "option " << t.option << (t.board ? " board" : " device");
}

// Marks a row with no refused value to try. It cannot be -1, which several rows use as a real
// refused value.
constexpr int kAny = INT32_MIN;

// An option number may appear once for a board and once for a device, with different limits. A
// pair of number and kind must not repeat, because the test names are built from it.
const OptionCase kOptions[] = {
    {0x01, true, 3, 31},    {0x01, false, 7, -1},   {0x02, true, 0x61, 0x7F}, {0x02, false, 0x60, 5},
    {0x03, true, 11, 18},   {0x03, false, 1, -1},   {0x04, true, 0, kAny},    {0x04, false, 0, kAny},
    {0x05, true, 0x68, 3},  {0x06, false, 1, kAny}, {0x07, true, 1, kAny},    {0x08, true, 1, kAny},
    {0x09, true, 5, 16},    {0x0A, true, 1, kAny},  {0x0B, true, 0, kAny},    {0x0C, true, 1, kAny},
    {0x0C, false, 1, kAny}, {0x0D, false, 1, kAny}, {0x0E, false, 1, kAny},   {0x0F, false, 0x0D, 256},
    {0x0F, true, 0x0A, -1}, {0x10, true, 1, kAny},  {0x11, true, 2, 4},       {0x12, true, 1, kAny},
    {0x13, true, 1, 3},     {0x14, false, 2, 3},    {0x17, true, 1, kAny},    {0x18, false, 12, 18},
    {0x19, true, 5, 18},    {0x1A, false, 0, kAny}, {0x1B, false, 1, kAny},   {0x1C, true, 9, -1},
    {0x1D, true, 1, kAny},  {0x1F, true, 4, 16},    {0x20, true, 1, kAny},    {0x21, true, 0x41, 256},
    {0x22, true, 1, kAny},
};

class OptionTest : public SimBusTest, public ::testing::WithParamInterface<OptionCase> {};

// Reads the setting, changes it, and expects the old value in iberr, which has to be checked
// before the next ibask overwrites it. For option 0x01 on the board, 3 is set and read back, then
// 31 is refused with EARG and 3 must still be there.
TEST_P(OptionTest, IbconfigSetsWhatIbaskReads) {
  const OptionCase& o = GetParam();
  const int ud = o.board ? 0 : open(1);
  std::int32_t before = -12345;
  ASSERT_FALSE(g.ibask(ud, o.option, &before) & ERR) << iberr();
  const int status = g.ibconfig(ud, o.option, o.value);
  ASSERT_FALSE(status & ERR) << iberr();
  EXPECT_EQ(iberr(), before);  // the previous setting
  std::int32_t after = -1;
  g.ibask(ud, o.option, &after);
  EXPECT_EQ(after, o.value);
  if (o.bad != kAny) {
    g.ibconfig(ud, o.option, o.bad);
    EXPECT_EQ(iberr(), EARG);
    g.ibask(ud, o.option, &after);
    EXPECT_EQ(after, o.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, ::testing::ValuesIn(kOptions), [](const auto& info) {
  char name[32];
  // Parameter names must be unique and made of letters, digits and underscores, so the kind is
  // added to the number, as in Option0CBoard and Option0CDevice.
  std::snprintf(name, sizeof name, "Option%02X%s", info.param.option, info.param.board ? "Board" : "Device");
  return std::string(name);
});

TEST_F(SimBusTest, OptionsOfTheOtherKindOfUnitAreRefused) {
  g.ibconfig(open(1), 0x0A, 1);  // SC is a board's
  EXPECT_EQ(iberr(), EARG);
  g.ibconfig(0, 0x06, 1);  // READDR is a device's
  EXPECT_EQ(iberr(), EARG);
  std::int32_t value = 0;
  g.ibask(0, 0x15, &value);
  EXPECT_EQ(iberr(), EARG);
}

// With the option at 0 the EOS byte still stops the read, without an error, but END is no longer
// reported for it.
TEST_F(SimBusTest, EndBitForTheEosByteCanBeTurnedOff) {
  const int ud = open(2);
  g.ibeos(ud, REOS | '\r');
  g.ibconfig(ud, 0x1A, 0);
  write(ud, "*IDN?\n");
  EXPECT_EQ(read(ud), "EOSONLY\r");
  EXPECT_EQ(ibsta() & (ERR | END), 0);
  const int meter = open(1);
  g.ibconfig(meter, 0x1A, 0);
  write(meter, "*IDN?\n");
  read(meter);
  EXPECT_TRUE(ibsta() & END);  // EOI still ends with END
}

// Setting the option sends nothing by itself. The lockout reaches the meter when a device is
// opened, so the option has to be set first.
TEST_F(SimBusTest, SendLloOptionLocksOutDevicesAsTheyOpen) {
  g.ibconfig(0, 0x17, 1);
  EXPECT_FALSE(bench.meter->lockout);
  open(1);
  EXPECT_TRUE(bench.meter->lockout);
}

// Both options can be read, and setting 0x23 is refused. A null result pointer is an argument
// error even for an option that is otherwise valid.
TEST_F(SimBusTest, QueryOnlyOptions) {
  std::int32_t value = -1;
  EXPECT_FALSE(g.ibask(open(1), 0x200, &value) & ERR);
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(g.ibask(0, 0x23, &value) & ERR);
  g.ibconfig(0, 0x23, 1);
  EXPECT_EQ(iberr(), EARG);
  g.ibask(0, 0x03, nullptr);
  EXPECT_EQ(iberr(), EARG);
}

// The member call is a plain function pointer, so the lambdas in the table can capture nothing and
// reach the library through sim().
struct Setter {
  const char* name;
  int (*call)(int ud, int v);
  bool board;
  int first, second;
};

void PrintTo(const Setter& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

// The two values in a row must differ, otherwise the test could not tell the previous setting from
// the new one.
const Setter kSetters[] = {
    {"ibpad", [](int ud, int v) { return sim().ibpad(ud, v); }, false, 5, 6},
    {"ibsad", [](int ud, int v) { return sim().ibsad(ud, v); }, false, 0x60, 0},
    {"ibtmo", [](int ud, int v) { return sim().ibtmo(ud, v); }, false, 3, 4},
    {"ibeot", [](int ud, int v) { return sim().ibeot(ud, v); }, false, 0, 1},
    {"ibeos", [](int ud, int v) { return sim().ibeos(ud, v); }, false, REOS | 0x0A, BIN | XEOS | 0x0D},
    {"ibrsc", [](int ud, int v) { return sim().ibrsc(ud, v); }, true, 1, 0},
    {"ibsre", [](int ud, int v) { return sim().ibsre(ud, v); }, true, 0, 1},
    {"ibist", [](int ud, int v) { return sim().ibist(ud, v); }, true, 1, 0},
    {"ibrsv", [](int ud, int v) { return sim().ibrsv(ud, v); }, true, 0x41, 0x02},
    {"ibdma", [](int ud, int v) { return sim().ibdma(ud, v); }, true, 1, 0},
    {"ibppc", [](int ud, int v) { return sim().ibppc(ud, v); }, true, 0x65, 0x70},
};

class SetterTest : public SimBusTest, public ::testing::WithParamInterface<Setter> {};

// Two calls are made so that the previous setting is known whatever the default was: ibpad with 5
// and then 6 leaves 5. After success iberr holds a setting and not an error code, so ERR has to be
// checked first.
TEST_P(SetterTest, LeavesThePreviousSettingInIberr) {
  const Setter& s = GetParam();
  const int ud = s.board ? 0 : open(1);
  ASSERT_FALSE(s.call(ud, s.first) & ERR) << iberr();
  ASSERT_FALSE(s.call(ud, s.second) & ERR) << iberr();
  EXPECT_EQ(iberr(), s.first);
}

INSTANTIATE_TEST_SUITE_P(Calls, SetterTest, ::testing::ValuesIn(kSetters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBusTest, IbdevChecksItsArguments) {
  // Each row spoils a single argument and keeps the others valid, so the code expected belongs to
  // that argument: ENEB for the board number, EARG for the rest.
  const struct {
    int board, pad, sad, tmo, eos, error;
  } cases[] = {{4, 1, 0, 13, 0, ENEB},    {-1, 1, 0, 13, 0, ENEB},    {0, 31, 0, 13, 0, EARG},
               {0, 1, 0x5F, 13, 0, EARG}, {0, 1, 0x7F, 13, 0, EARG},  {0, 1, 0, 18, 0, EARG},
               {0, 1, 0, -1, 0, EARG},    {0, 1, 0, 13, 0x2000, EARG}};
  for (const auto& c : cases) {
    EXPECT_EQ(g.ibdev(c.board, c.pad, c.sad, c.tmo, 1, c.eos), -1);
    EXPECT_TRUE(ibsta() & ERR);
    EXPECT_EQ(iberr(), c.error) << c.board << " " << c.pad << " " << c.sad << " " << c.tmo;
  }
}

// Board names match in either case and give the board's number, 0 to 3. A bench name opens a
// descriptor ready for use.
TEST_F(SimBusTest, IbfindKnowsBoardsAndBenchNames) {
  EXPECT_EQ(g.ibfindA("gpib0"), 0);
  EXPECT_EQ(g.ibfindA("GPIB3"), 3);
  const int meter = g.ibfindA("meter");
  ASSERT_GE(meter, 0);
  EXPECT_FALSE(write(meter, "*IDN?\n") & ERR);
  EXPECT_EQ(read(meter), kMeterIdentity + "\n");
  EXPECT_EQ(g.ibfindA("gpib4"), -1);
  EXPECT_EQ(iberr(), EDVR);
  EXPECT_EQ(g.ibfindA("nothing"), -1);
  EXPECT_EQ(g.ibfindA(nullptr), -1);
  EXPECT_EQ(iberr(), EARG);
}

TEST_F(SimBusTest, DescriptorsRunOutAndAreReused) {
  std::vector<int> opened;
  // Opens devices until ibdev returns -1. That refusal is the last call made, so iberr below still
  // belongs to it.
  for (int ud; (ud = g.ibdev(0, 1, 0, T10s, 1, 0)) >= 0;) {
    opened.push_back(ud);
    // Ends the test if descriptors never run out, where the loop would otherwise go on forever.
    ASSERT_LT(opened.size(), 5000u);
  }
  EXPECT_EQ(iberr(), EDVR);
  EXPECT_EQ(opened.size(), 992u);
  g.ibonl(opened[10], 0);
  // The table is full but for the descriptor just closed, so the next open can only get that
  // number.
  EXPECT_EQ(g.ibdev(0, 2, 0, T10s, 1, 0), opened[10]);
}

// On a device, 1 restores the settings it was opened with and 0 closes the descriptor. On a board,
// 0 takes it offline, where ibsic gives ENEB until 1 brings it back.
TEST_F(SimBusTest, IbonlClosesDevicesAndResetsBoards) {
  const int ud = open(1);
  g.ibtmo(ud, 3);
  g.ibonl(ud, 1);
  std::int32_t tmo = 0;
  g.ibask(ud, 0x03, &tmo);
  EXPECT_EQ(tmo, T10s);  // as opened
  g.ibonl(ud, 0);
  write(ud, "x");
  EXPECT_EQ(iberr(), EDVR);
  g.ibonl(0, 0);
  g.ibsic(0);
  EXPECT_EQ(iberr(), ENEB);
  EXPECT_FALSE(g.ibonl(0, 1) & ERR);
  EXPECT_FALSE(g.ibsic(0) & ERR);
}

// A successful move leaves the old board's number in iberr, so 0 and 1 here are boards and not
// error codes. The write between them fails with ENOL, which shows that the device really moved.
TEST_F(SimBusTest, IbbnaMovesADeviceToAnotherBoard) {
  const int ud = open(1);
  g.ibbnaA(ud, "gpib1");
  EXPECT_EQ(iberr(), 0);  // the previous board
  write(ud, "*IDN?\n");
  EXPECT_EQ(iberr(), ENOL);  // nothing on gpib1
  g.ibbnaA(ud, "gpib0");
  EXPECT_EQ(iberr(), 1);
  g.ibbnaA(ud, "gpib9");
  EXPECT_EQ(iberr(), EARG);
}

// The lock belongs to the thread and not the descriptor: the other thread is refused on the same
// ud that the owner can still write to. Unlocking once more, with no lock held, also gives ELCK.
TEST_F(SimBusTest, IblckLocksTheInterfaceAgainstOtherThreads) {
  const int ud = open(1);
  EXPECT_FALSE(g.iblck(0, 1, TIMMEDIATE, nullptr) & ERR);
  int seen = 0, lockSeen = 0;
  std::thread other([&] {
    sim().ibwrt(ud, "*IDN?\n", 6);
    // Read inside the thread, because ThreadIberr reports the calling thread's own last call.
    seen = sim().ThreadIberr();
    sim().iblck(0, 1, TIMMEDIATE, nullptr);
    lockSeen = sim().ThreadIberr();
  });
  other.join();
  EXPECT_EQ(seen, ELCK);
  EXPECT_EQ(lockSeen, ELCK);
  EXPECT_FALSE(write(ud, "*IDN?\n") & ERR);
  EXPECT_FALSE(g.iblck(0, 0, 0, nullptr) & ERR);
  g.iblck(0, 0, 0, nullptr);
  EXPECT_EQ(iberr(), ELCK);
}

}  // namespace
}  // namespace orvane::simtest
