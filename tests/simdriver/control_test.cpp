// Device clear, triggers, remote and lockout, and command bytes under ATN.
#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

// Command bytes are int constants, which a braced std::string would refuse as narrowing. Appending
// them one at a time also keeps a zero byte, where a C string would stop.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// The status of ibcmd is returned, but most callers ignore it and check what the instruments or
// the board did.
int command(int board, const std::string& commands) {
  return sim().ibcmd(board, commands.data(), static_cast<int>(commands.size()));
}

TEST_F(SimBusTest, IbclrClearsTheDeviceAndItsPendingResponse) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  EXPECT_FALSE(g.ibclr(ud) & ERR);
  EXPECT_EQ(bench.meter->clears, 1);
  EXPECT_EQ(bench.eosOnly->clears, 0);
  // If the clear had left the identity in place, the read below would return it. With nothing to
  // say, the meter stays silent until the limit ends the read with EABO.
  g.ibtmo(ud, T1s);
  read(ud);
  EXPECT_EQ(iberr(), EABO);
}

struct ClearCase {
  const char* name;
  std::vector<std::uint16_t> list;  // empty: DevClear of one address
  // Used only when the list is empty, so the rows with a list give 0 here.
  int address;
  int meterClears, eosClears;
};

void PrintTo(const ClearCase& t, std::ostream* out) {
  std::ostream& o = *out;
  o << t.name;
}

class ClearTest : public SimBusTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearTest, DevClearReachesTheAddressedDevices) {
  const ClearCase& c = GetParam();
  if (c.list.empty()) g.DevClear(0, c.address);
  else g.DevClearList(0, c.list.data());
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  EXPECT_EQ(bench.meter->clears, c.meterClears);
  EXPECT_EQ(bench.eosOnly->clears, c.eosClears);
}

// Address -1 has the same low 16 bits as NOADDR, 0xFFFF, and so clears the whole bus. A list
// holding only the terminator does the same, while {1, 2, NOADDR} selects its two devices.
INSTANTIATE_TEST_SUITE_P(Routines, ClearTest,
                         ::testing::Values(ClearCase{"OneAddress", {}, 1, 1, 0},
                                           ClearCase{"NoAddressIsUniversal", {}, NOADDR, 1, 1},
                                           ClearCase{"MinusOneIsNoAddress", {}, -1, 1, 1},
                                           ClearCase{"List", {1, 2, NOADDR}, 0, 1, 1},
                                           ClearCase{"EmptyListIsUniversal", {NOADDR}, 0, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBusTest, TriggersReachTheAddressedDevices) {
  g.ibtrg(open(1));
  EXPECT_EQ(bench.meter->triggers, 1);
  g.Trigger(0, 2);
  EXPECT_EQ(bench.eosOnly->triggers, 1);
  // 0x6204 packs secondary address 0x62 into the high byte above primary address 4. The counts run
  // on from the calls above: the meter reaches 2, and address 2 stays at 1 because the list leaves
  // it out.
  const std::uint16_t list[] = {1, 0x6204, NOADDR};
  g.TriggerList(0, list);
  EXPECT_EQ(bench.meter->triggers, 2);
  EXPECT_EQ(bench.second->triggers, 1);
  EXPECT_EQ(bench.eosOnly->triggers, 1);
}

TEST_F(SimBusTest, AddressedToListenWithRenIsRemote) {
  const int ud = open(1);
  write(ud, "*IDN?\n");
  EXPECT_TRUE(bench.meter->remote);
  // The device goes local by a command addressed to it, so REN must still be asserted afterwards,
  // as the check of the lines shows.
  g.ibloc(ud);
  EXPECT_FALSE(bench.meter->remote);
  std::int16_t lines = 0;
  g.iblines(0, &lines);
  // The state of the lines is in the high byte of a signed 16-bit value. The cast keeps its top
  // bit from spreading when the value widens to int.
  EXPECT_TRUE(static_cast<std::uint16_t>(lines) & BusREN);
}

TEST_F(SimBusTest, LockoutAndLocal) {
  g.SendLLO(0);
  EXPECT_TRUE(bench.meter->lockout);
  EXPECT_TRUE(bench.eosOnly->lockout);
  const std::uint16_t none[] = {NOADDR};
  g.EnableLocal(0, none);  // REN off: everybody local, lockout gone
  EXPECT_FALSE(bench.meter->lockout);
  std::int16_t lines = 0;
  g.iblines(0, &lines);
  EXPECT_FALSE(static_cast<std::uint16_t>(lines) & BusREN);
  const std::uint16_t two[] = {1, 2, NOADDR};
  // REN was dropped just above, so this call has to assert it again as well as address the listed
  // devices and lock them out.
  g.SetRWLS(0, two);
  EXPECT_TRUE(bench.meter->remote && bench.meter->lockout);
  EXPECT_TRUE(bench.eosOnly->remote);
  const std::uint16_t one[] = {2, NOADDR};
  // With a list, only the devices named go local. The meter staying remote shows that REN was not
  // dropped this time.
  g.EnableLocal(0, one);
  EXPECT_FALSE(bench.eosOnly->remote);
  EXPECT_TRUE(bench.meter->remote);
}

TEST_F(SimBusTest, EnableRemoteAddressesTheList) {
  // REN is taken away first, so EnableRemote has to assert it itself. Address 2 then stays local,
  // because REN alone does not make a device remote until it is addressed to listen.
  g.ibsre(0, 0);
  const std::uint16_t one[] = {1, NOADDR};
  g.EnableRemote(0, one);
  EXPECT_FALSE(ibsta() & ERR);
  EXPECT_TRUE(bench.meter->remote);
  EXPECT_FALSE(bench.eosOnly->remote);
}

TEST_F(SimBusTest, IbcmdAddressesTalkerAndListenerForBoardTransfers) {
  // A transfer on the board descriptor sends no addressing of its own, so talker and listener are
  // set by hand: first board to meter, then the reverse for the answer.
  ASSERT_FALSE(command(0, bytes({UNL, TAD + 0, LAD + 1})) & ERR) << iberr();
  EXPECT_TRUE(has(g.ibwait(0, 0), ATN | TACS));
  EXPECT_FALSE(g.ibwrt(0, "*IDN?\n", 6) & ERR);
  ASSERT_EQ(bench.meter->messages.size(), 1u);
  command(0, bytes({UNL, UNT, LAD + 0, TAD + 1}));
  EXPECT_TRUE(g.ibwait(0, 0) & LACS);
  EXPECT_EQ(read(0), kMeterIdentity + "\n");
  EXPECT_TRUE(ibsta() & END);
}

TEST_F(SimBusTest, IbcmdSecondaryAddressAndUniversalCommands) {
  // The secondary address must directly follow its primary. GET and SDC then reach only the
  // listener, the device at 4, while DCL and LLO further down act on devices that are not
  // addressed.
  command(0, bytes({UNL, TAD, LAD + 4, 0x62, GET, SDC}));
  EXPECT_EQ(bench.second->triggers, 1);
  EXPECT_EQ(bench.second->clears, 1);
  EXPECT_EQ(bench.meter->triggers, 0);
  command(0, bytes({DCL, LLO}));
  EXPECT_EQ(bench.meter->clears, 1);
  EXPECT_TRUE(bench.eosOnly->lockout);
  command(0, bytes({UNL, LAD + 1, GTL}));
  EXPECT_FALSE(bench.meter->remote);
  // PPE | 0x8 | 2 sets sense 1 and the third data line, so an ist of 1 answers with 1 << 2 = 0x04.
  // After PPU the meter no longer answers, although its ist is still 1.
  command(0, bytes({UNL, LAD + 1, PPC, PPE | 0x8 | 2}));
  bench.meter->ist = true;
  char ppr = 0;
  g.ibrpp(0, &ppr);
  EXPECT_EQ(ppr, 0x04);
  command(0, bytes({PPU}));
  g.ibrpp(0, &ppr);
  EXPECT_EQ(ppr, 0);
}

TEST_F(SimBusTest, BoardTransfersNeedTheBoardAddressed) {
  // With nobody addressed, the board is neither talker nor listener and both directions fail with
  // EADR. Once it is talker the write gets further and fails with ENOL, as no device listens.
  command(0, bytes({UNL, UNT}));
  g.ibwrt(0, "x", 1);
  EXPECT_EQ(iberr(), EADR);
  char buffer[4];
  g.ibrd(0, buffer, 4);
  EXPECT_EQ(iberr(), EADR);
  command(0, bytes({UNL, TAD + 0}));
  g.ibwrt(0, "x", 1);
  EXPECT_EQ(iberr(), ENOL);
}

TEST_F(SimBusTest, SerialPollByCommandBytes) {
  bench.meter->statusByte = 0x03;
  bench.meter->service = true;
  // After SPE the meter, as talker, sends its status byte in place of data: 0x03 plus the request
  // bit 0x40 gives 0x43. Being polled also ends the request, which the last check confirms.
  command(0, bytes({UNL, LAD + 0, SPE, TAD + 1}));
  char spr = 0;
  g.ibrd(0, &spr, 1);
  EXPECT_EQ(ibcntl(), 1);
  EXPECT_EQ(spr, 0x43);
  command(0, bytes({SPD, UNT}));
  EXPECT_FALSE(bench.meter->service);
}

// In serial poll mode the talker sends its status byte once, without END:
// a read wanting more, and ibrdf reading until END, end by the time limit.
struct SerialPollReadCase {
  const char* name;
  bool board;  // a board read of the addressing made by hand, else the device's descriptor
  int tmo;
  int count;   // 0: ibrdf
  int status;  // of ERR | TIMO | END
  int error;   // iberr when ERR
};

void PrintTo(const SerialPollReadCase& t, std::ostream* out) { *out << t.name; }

class SerialPollReadTest : public SimBusTest, public ::testing::WithParamInterface<SerialPollReadCase> {};

TEST_P(SerialPollReadTest, EndsAfterTheStatusByte) {
  const SerialPollReadCase& c = GetParam();
  bench.meter->statusByte = 0x05;
  int ud = 0;
  // The board read needs its listener and talker addressed by hand. The device descriptor
  // addresses the bus itself during the read, so only SPE is sent beforehand.
  if (c.board) {
    command(0, bytes({UNL, LAD + 0, SPE, TAD + 1}));
    g.ibtmo(0, c.tmo);
  } else {
    ud = open(1, 0, c.tmo);
    command(0, bytes({SPE}));
  }
  std::string received;
  if (c.count == 0) {
    const std::string file = scratchPath(std::string(c.name) + ".bin");
    g.ibrdfA(ud, file.c_str());
    received = readFile(file);
  } else {
    std::string buffer(static_cast<std::size_t>(c.count), '\0');
    g.ibrd(ud, buffer.data(), c.count);
    received = buffer.substr(0, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
  }
  const int status = ibsta();
  EXPECT_EQ(status & (ERR | TIMO | END), c.status);
  // iberr means something only while ERR is set, so a read without an error is compared as 0.
  EXPECT_EQ(status & ERR ? iberr() : 0, c.error);
  EXPECT_EQ(ibcntl(), 1);
  EXPECT_EQ(received, "\x05");
}

// One requested byte is a complete read without error. Asking for more, or reading to a file, ends
// with EABO and still delivers that byte. With TNONE there is no limit to report, so ERR comes
// without TIMO and the read must not hang.
INSTANTIATE_TEST_SUITE_P(Reads, SerialPollReadTest,
                         ::testing::Values(SerialPollReadCase{"BoardOneByte", true, T1s, 1, 0, 0},
                                           SerialPollReadCase{"BoardMoreBytes", true, T1s, 8, ERR | TIMO, EABO},
                                           SerialPollReadCase{"BoardNoTimeLimit", true, TNONE, 8, ERR, EABO},
                                           SerialPollReadCase{"DeviceMoreBytes", false, T1s, 8, ERR | TIMO, EABO},
                                           SerialPollReadCase{"DeviceFile", false, T1s, 0, ERR | TIMO, EABO},
                                           SerialPollReadCase{"DeviceFileNoTimeLimit", false, TNONE, 0, ERR, EABO},
                                           SerialPollReadCase{"BoardFile", true, T1s, 0, ERR | TIMO, EABO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBusTest, PassingControlLeavesTheBoardWithoutCic) {
  g.PassControl(0, 1);
  EXPECT_FALSE(ibsta() & ERR);
  EXPECT_FALSE(g.ibwait(0, 0) & CIC);
  // Commands need ATN, which only the controller in charge may assert. The device write fails with
  // the same ECIC, because it has to address the bus first.
  command(0, bytes({UNL}));
  EXPECT_EQ(iberr(), ECIC);
  write(open(1), "*IDN?\n");
  EXPECT_EQ(iberr(), ECIC);
  EXPECT_FALSE(g.ibsic(0) & ERR);  // the system controller takes control back
  EXPECT_TRUE(g.ibwait(0, 0) & CIC);
  g.ibpct(open(1));
  EXPECT_FALSE(g.ibwait(0, 0) & CIC);
}

TEST_F(SimBusTest, ResetReturnsBoardsAndDescriptorsToTheStart) {
  const int ud = open(1);
  // Time limit and control are both moved away from the start state, so the checks after the reset
  // cannot pass by accident.
  g.ibtmo(0, 3);
  g.PassControl(0, 1);
  g.simControlReset();
  EXPECT_TRUE(g.ibwait(0, 0) & CIC);
  std::int32_t tmo = 0;
  g.ibask(0, 0x03, &tmo);
  EXPECT_EQ(tmo, T10s);
  write(ud, "*IDN?\n");
  EXPECT_EQ(iberr(), EDVR);
  EXPECT_EQ(g.ibfindA("meter"), ud);  // the same instruments, the first free descriptor
}

TEST_F(SimBusTest, SystemControllerCallsNeedTheRole) {
  // The board gives up the role of system controller, after which interface clear and remote
  // enable are refused with ESAC through either set of calls.
  g.ibrsc(0, 0);
  EXPECT_EQ(iberr(), 1);  // the previous setting
  g.ibsic(0);
  EXPECT_EQ(iberr(), ESAC);
  g.ibsre(0, 1);
  EXPECT_EQ(iberr(), ESAC);
  g.SendIFC(0);
  EXPECT_EQ(iberr(), ESAC);
}

TEST_F(SimBusTest, StandbyAndActiveController) {
  command(0, bytes({UNL}));
  EXPECT_TRUE(g.ibwait(0, 0) & ATN);
  // Going to standby releases ATN, and ibcac asserts it again. The board can do both because it
  // has remained controller in charge.
  g.ibgts(0, 0);
  EXPECT_FALSE(g.ibwait(0, 0) & ATN);
  g.ibcac(0, 1);
  EXPECT_TRUE(g.ibwait(0, 0) & ATN);
  std::int16_t lines = 0;
  g.iblines(0, &lines);
  EXPECT_TRUE(static_cast<std::uint16_t>(lines) & BusATN);
  // The low byte of iblines tells which lines can be sensed, and 0xFF means all eight, so the ATN
  // bit above is a valid reading.
  EXPECT_EQ(lines & 0xFF, 0xFF);
}

}  // namespace
}  // namespace orvane::simtest
