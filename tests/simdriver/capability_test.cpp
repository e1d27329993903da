// The driver core over a bus that cannot do everything: a call that needs an
// operation the bus lacks ends with ECAP and never reaches the bus; what the
// bus can do still works through it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "abi/gpib_codes.h"
#include "drivercore/bus.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/bus/sim_bus.h"
#include "simdriver/entries/entries.h"

namespace orvane::simtest {
namespace {

using namespace gpib;
using core::Capability;
namespace entries = sim::entries;

// These tests put a fake bus under board 0 of the simulator and call the driver's entries as a
// program would. By default the fake offers only sending and receiving. It records what reaches it
// and counts each call of an operation it has not offered, so a test checks both sides: the status
// the caller's thread sees, and what the bus was asked to do. The fixture installs the fake before
// each test and takes it out afterwards, and a table of calls then shows that each one ends with
// ECAP while the count stays at zero.
constexpr core::Capabilities kMessagesOnly = core::bit(Capability::SendData) | core::bit(Capability::ReceiveData);

// A link that carries messages and, when it says so, more; every call of an
// operation it has not offered is counted, and none may come.
class FakeBus final : public core::Bus {
 public:
  // Open to the tests, so that one can widen the offer before it makes its calls.
  core::Capabilities offered = kMessagesOnly;
  std::string written;
  bool writtenEnd = false;
  // Never used up: each read starts again at its first byte.
  std::string reply = "1.25\n";
  std::vector<std::string> cleared;  // "all", or the pad of each device
  // The tests expect this to stay 0; anything else means the core asked without checking the
  // capabilities first.
  int unoffered = 0;
  // Set by addressing listeners and cleared by addressing a talker; boardListens is simply its
  // opposite, so the board is always in one of the two roles.
  bool talks = false;

  core::Capabilities capabilities() const override { return offered; }

  // Does the work even when it counts a fault, and replaces the earlier text, so `written` holds
  // the last message only. The address and the EOS settings are ignored.
  core::Transfer write(int, core::Address, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                       const core::EosSpec&, bool) override {
    if (!can(Capability::SendData)) ++unoffered;
    written.assign(reinterpret_cast<const char*>(data), count);
    writtenEnd = eoiOnLast;
    core::Transfer t;
    t.count = count;
    return t;
  }
  core::Transfer read(int, core::CallLock&, core::Address, std::uint8_t* dst, std::size_t count, const core::EosSpec&,
                      core::Micros, const core::Interrupted&, bool) override {
    if (!can(Capability::ReceiveData)) ++unoffered;
    core::Transfer t;
    t.count = std::min(count, reply.size());
    std::memcpy(dst, reply.data(), t.count);
    // END comes only with the last byte of the reply: a count of 16 gives 5 bytes with END, a
    // count of 3 gives "1.2" without it.
    t.end = t.count == reply.size();
    return t;
  }
  core::Transfer serialPoll(int, core::CallLock&, core::Address, core::Micros, std::uint8_t*) override {
    return unoffer();
  }
  core::Transfer deviceMessage(int, const std::vector<core::Address>& devices, core::DeviceMessage m) override {
    if (m != core::DeviceMessage::Clear) return unoffer();
    // An empty device list stands for a clear of all devices and needs its own capability; a list
    // such as {9} needs DeviceClear and is recorded as "9".
    if (!can(devices.empty() ? Capability::UniversalClear : Capability::DeviceClear)) ++unoffered;
    if (devices.empty()) cleared.push_back("all");
    for (const core::Address& a : devices) cleared.push_back(std::to_string(a.pad));
    return {};
  }
  // The board's own transfers, with the addressing it set.
  core::Transfer addressListeners(int, const std::vector<core::Address>&) override {
    // Addressing counts as part of the transfer it prepares, so it is held to SendData here and to
    // ReceiveData for a talker.
    if (!can(Capability::SendData)) ++unoffered;
    talks = true;
    return {};
  }
  core::Transfer addressTalker(int, core::Address) override {
    if (!can(Capability::ReceiveData)) ++unoffered;
    talks = false;
    return {};
  }
  bool boardTalks(int) override { return talks; }
  bool boardListens(int) override { return !talks; }
  // Ends in the same write as a device's message, so the tests look in one place whichever path
  // the core takes. The address is left empty because write does not use it.
  core::Transfer send(int board, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                      const core::EosSpec& xeos) override {
    return write(board, {}, data, count, eoiOnLast, xeos, false);
  }
  core::Transfer receive(int board, core::CallLock& lock, std::uint8_t* dst, std::size_t count,
                         const core::EosSpec& reos, core::Micros timeout,
                         const core::Interrupted& interrupted) override {
    return read(board, lock, {}, dst, count, reos, timeout, interrupted, false);
  }
  // This and the operations below count every call without looking at `offered`; a test that wants
  // to offer one must first give it a body that asks can().
  void setRemoteEnable(int, bool) override { ++unoffered; }
  void interfaceClear(int) override { ++unoffered; }
  bool srqAsserted(int) override {
    ++unoffered;
    return false;
  }
  std::vector<core::Address> listenersAt(int, int) override {
    ++unoffered;
    return {};
  }
  core::Transfer commands(int, const std::uint8_t*, std::size_t) override { return unoffer(); }
  void sendCommands(int, const std::uint8_t*, std::size_t) override { ++unoffered; }
  core::Transfer parallelPoll(int, std::uint8_t* response) override {
    *response = 0xFF;
    return unoffer();
  }
  std::uint16_t busLines(int) override {
    ++unoffered;
    return 0xFFFF;
  }
  // Asks the condition once and returns its answer without sleeping, so a wait that gets this far
  // cannot hang a test; the time limit and the interruption are ignored.
  bool waitFor(core::CallLock&, const std::function<bool()>& ready, const std::function<std::optional<core::Micros>()>&,
               core::Micros, const core::Interrupted&, bool*) override {
    return ready();
  }

 private:
  // Since the fake reports no error itself, the ECAP a test expects has to come from the core.
  core::Transfer unoffer() {
    ++unoffered;
    return {};  // a success that would be a wrong answer
  }
};

class OverFakeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimState& s = sim::simState();
    // One hold of the lock covers both the start and the exchange of the bus, and both functions
    // take it as an argument.
    const sim::BusLock lock(s);
    sim::startSimulator(s, lock);
    sim::replaceBus(s, 0, &bus);
  }
  void TearDown() override {
    sim::SimState& s = sim::simState();
    const sim::BusLock lock(s);
    // The fake is a member of the fixture and is destroyed with it, so the simulator must give up
    // its pointer first.
    sim::replaceBus(s, 0, nullptr);
  }
  int open() {
    // Board 0, primary address 9, no secondary address, a 1 s limit, END sent with the last byte,
    // no EOS character. The 9 is what `cleared` later shows.
    const int ud = entries::ibdev(0, 9, 0, T1s, 1, 0);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_GE(ud, 0);
    return ud;
  }
  FakeBus bus;
};

TEST_F(OverFakeBus, MessagesGoThroughTheBus) {
  const int ud = open();
  EXPECT_FALSE(entries::ibwrt(ud, "MEAS?\n", 6) & ERR);
  EXPECT_EQ(bus.written, "MEAS?\n");
  EXPECT_TRUE(bus.writtenEnd);
  // Larger than the 5-byte reply, so the read ends by END and not by a full buffer.
  char buffer[16] = {};
  const int status = entries::ibrd(ud, buffer, sizeof buffer);
  EXPECT_TRUE(status & END);
  EXPECT_EQ(entries::ThreadIbcntl(), 5);
  EXPECT_EQ(std::string(buffer, 5), "1.25\n");
  EXPECT_EQ(bus.unoffered, 0);
}

TEST_F(OverFakeBus, TheRoutinesSendAndReceiveThroughTheBus) {
  entries::Send(0, 9, "x", 1, DABend);
  // These routines return nothing, so their outcome is read from the thread's status.
  EXPECT_FALSE(entries::ThreadIbsta() & ERR);
  EXPECT_EQ(bus.written, "x");
  EXPECT_TRUE(bus.writtenEnd);
  char buffer[8] = {};
  entries::Receive(0, 9, buffer, sizeof buffer, STOPend);
  EXPECT_TRUE(entries::ThreadIbsta() & END);
  EXPECT_EQ(std::string(buffer, 5), "1.25\n");
  EXPECT_EQ(bus.unoffered, 0);
}

// A call, on a device descriptor `ud` of board 0, that returns its status.
struct NeedCase {
  const char* name;
  std::function<int(int ud)> call;
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.name; }

// The status must be read on the same thread and before any other call, which would replace it.
int threadStatusAfter(const std::function<void()>& routine) {
  routine();
  return entries::ThreadIbsta();
}

// A routine that answers in one 16-bit word.
int statusWithWord(void (*routine)(std::int16_t*)) {
  // Only gives the routine somewhere to write; the status is what counts.
  std::int16_t word = 0;
  return threadStatusAfter([&] { routine(&word); });
}

// The routines take address lists that end with NOADDR; the second list holds nothing but that end
// mark.
const std::uint16_t kDevice9[] = {9, NOADDR};
const std::uint16_t kNoDevices[] = {NOADDR};

// Each entry needs something beyond sending and receiving data, or it would not end with ECAP.
// Calls on the board ignore `ud`. For ibcmda the refusal may come at the start or at completion,
// so it waits for CMPL only if the start gave no error.
const NeedCase kNeedCases[] = {
    {"ibcmd", [](int) { return entries::ibcmd(0, "\x3F", 1); }},
    {"ibcmda",
     [](int) { return entries::ibcmda(0, "\x3F", 1) & ERR ? entries::ThreadIbsta() : entries::ibwait(0, CMPL); }},
    {"ibgts", [](int) { return entries::ibgts(0, 0); }},
    {"ibwaitSRQI", [](int) { return entries::ibwait(0, SRQI | TIMO); }},
    {"ibwaitRQS", [](int ud) { return entries::ibwait(ud, RQS | TIMO); }},
    {"ibclr", [](int ud) { return entries::ibclr(ud); }},
    {"ibtrg", [](int ud) { return entries::ibtrg(ud); }},
    {"ibloc", [](int ud) { return entries::ibloc(ud); }},
    {"ibpct", [](int ud) { return entries::ibpct(ud); }},
    {"ibrsp",
     [](int ud) {
       char byte = 0;
       return entries::ibrsp(ud, &byte);
     }},
    {"ibrpp",
     [](int ud) {
       char byte = 0;
       return entries::ibrpp(ud, &byte);
     }},
    {"ibppc", [](int ud) { return entries::ibppc(ud, PPE); }},
    {"ibln",
     [](int ud) {
       std::int16_t found = 0;
       return entries::ibln(ud, 9, NO_SAD, &found);
     }},
    {"ibsic", [](int) { return entries::ibsic(0); }},
    {"ibsre", [](int) { return entries::ibsre(0, 1); }},
    {"iblines",
     [](int) {
       std::int16_t lines = 0;
       return entries::iblines(0, &lines);
     }},
    {"SendIFC", [](int) { return threadStatusAfter([] { entries::SendIFC(0); }); }},
    {"SendCmds", [](int) { return threadStatusAfter([] { entries::SendCmds(0, "\x3F", 1); }); }},
    {"SendLLO", [](int) { return threadStatusAfter([] { entries::SendLLO(0); }); }},
    {"DevClearAll", [](int) { return threadStatusAfter([] { entries::DevClear(0, NOADDR); }); }},
    {"DevClearOne", [](int) { return threadStatusAfter([] { entries::DevClear(0, 9); }); }},
    {"Trigger", [](int) { return threadStatusAfter([] { entries::Trigger(0, 9); }); }},
    {"EnableRemote", [](int) { return threadStatusAfter([] { entries::EnableRemote(0, kDevice9); }); }},
    {"EnableLocal", [](int) { return threadStatusAfter([] { entries::EnableLocal(0, kDevice9); }); }},
    {"SetRWLS", [](int) { return threadStatusAfter([] { entries::SetRWLS(0, kDevice9); }); }},
    {"PassControl", [](int) { return threadStatusAfter([] { entries::PassControl(0, 9); }); }},
    {"PPollUnconfig", [](int) { return threadStatusAfter([] { entries::PPollUnconfig(0, kNoDevices); }); }},
    {"PPoll", [](int) { return statusWithWord([](std::int16_t* w) { entries::PPoll(0, w); }); }},
    {"ReadStatusByte", [](int) { return statusWithWord([](std::int16_t* w) { entries::ReadStatusByte(0, 9, w); }); }},
    {"TestSRQ", [](int) { return statusWithWord([](std::int16_t* w) { entries::TestSRQ(0, w); }); }},
    {"WaitSRQ", [](int) { return statusWithWord([](std::int16_t* w) { entries::WaitSRQ(0, w); }); }},
    {"FindLstn",
     [](int) {
       std::int16_t results[4] = {};
       const std::uint16_t pads[] = {9, NOADDR};
       return threadStatusAfter([&] { entries::FindLstn(0, pads, results, 4); });
     }},
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// beside the one OverFakeBus already has.
class NeedsWhatTheBusLacks : public OverFakeBus, public ::testing::WithParamInterface<NeedCase> {};

TEST_P(NeedsWhatTheBusLacks, EndsWithEcap) {
  // Opening a descriptor has to work on a bus that only carries messages, so the error checked
  // below belongs to the call under test.
  const int ud = open();
  const int status = GetParam().call(ud);
  EXPECT_TRUE(status & ERR) << std::hex << status;
  EXPECT_EQ(entries::ThreadIberr(), ECAP);
  EXPECT_EQ(bus.unoffered, 0) << "the bus was asked for what it does not offer";
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Calls, NeedsWhatTheBusLacks, ::testing::ValuesIn(kNeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bits are per operation: clearing one device is not clearing them all.
TEST_F(OverFakeBus, AClearOfOneDeviceDoesNotOfferTheUniversalClear) {
  // Adds the clear of single devices but not of all, so the same routine, DevClear, must pass for
  // address 9 and fail for NOADDR.
  bus.offered = kMessagesOnly | core::bit(Capability::DeviceClear);
  const int ud = open();
  EXPECT_FALSE(entries::ibclr(ud) & ERR);
  entries::DevClear(0, 9);
  EXPECT_FALSE(entries::ThreadIbsta() & ERR);
  entries::DevClear(0, NOADDR);
  EXPECT_TRUE(entries::ThreadIbsta() & ERR);
  EXPECT_EQ(entries::ThreadIberr(), ECAP);
  // One "9" from ibclr and one from DevClear; there is no "all", so the refused clear never
  // reached the bus.
  EXPECT_EQ(bus.cleared, (std::vector<std::string>{"9", "9"}));
  EXPECT_EQ(bus.unoffered, 0);
}

}  // namespace
}  // namespace orvane::simtest
