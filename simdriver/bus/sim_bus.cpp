/*
 * Presents the simulated state to the driver core as a bus, with one object serving the boards
 * that have no replacement. Most operations pass straight to the bus functions, while write and
 * read join addressing, data and optional unaddressing into one step. Operations that may wait
 * first turn the core's lock back into the state's own, so that it can be released meanwhile.
 * Addressing lives in the state's boards and not in this object, so what one call addresses is
 * still addressed for the next.
 */
#include "simdriver/bus/sim_bus.h"

#include "abi/invariant.h"
#include "simdriver/bus/bus_ops.h"

namespace orvane::sim {
namespace {
using core::DeviceMessage;
using Bytes = std::vector<std::uint8_t>;

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

class SimBus final : public core::Bus {
 public:
  explicit SimBus(SimState& s) : s_(s) {}

  core::Capabilities capabilities() const override { return core::kAllCapabilities; }

  // The fault check comes first, so a failing bus sees no addressing at all. Addressing itself
  // reports nothing here; the result is that of sendData alone, and unaddressing follows even when
  // the data failed. The sim:: prefix is needed because the member of the same name hides the bus
  // function.
  Transfer write(int board, Address device, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                 const EosSpec& xeos, bool unaddress) override {
    if (busFault(board)) return failedTransfer(gpib::EBUS);
    sim::addressListeners(s_, board, {device});
    const Transfer t = sendData(s_, board, data, count, eoiOnLast, xeos);
    if (unaddress) sim::sendCommands(s_, board, {gpib::UNT, gpib::UNL});
    return t;
  }
  Transfer read(int board, core::CallLock& lock, Address device, std::uint8_t* dst, std::size_t count,
                const EosSpec& reos, core::Micros timeout, const Interrupted& interrupted, bool unaddress) override {
    if (busFault(board)) return failedTransfer(gpib::EBUS);
    sim::addressTalker(s_, board, device);
    // The lock may be released during this wait, so other calls can have changed the state by the
    // time it returns.
    const Transfer t = receiveData(s_, held(lock), board, dst, count, reos, timeout, interrupted);
    if (unaddress) sim::sendCommands(s_, board, {gpib::UNT, gpib::UNL});
    return t;
  }
  Transfer serialPoll(int board, core::CallLock& lock, Address device, core::Micros timeout,
                      std::uint8_t* statusByte) override {
    return sim::serialPoll(s_, held(lock), board, device, timeout, statusByte);
  }
  // With devices, the message follows their listen addresses: Clear for address 5 sends UNL, the
  // board's talk address, listen address 5, then SDC. The listeners stay addressed afterwards.
  Transfer deviceMessage(int board, const std::vector<Address>& devices, DeviceMessage message) override {
    const std::uint8_t addressed = message == DeviceMessage::Clear       ? gpib::SDC
                                   : message == DeviceMessage::Trigger   ? gpib::GET
                                   : message == DeviceMessage::GoToLocal ? gpib::GTL
                                                                         : gpib::LLO;
    // With no devices, Clear becomes DCL, which reaches every device on the bus. GET and GTL go
    // out alone and act on whichever listeners are already addressed.
    Bytes bytes{message == DeviceMessage::Clear ? gpib::DCL : addressed};
    if (!devices.empty()) {
      bytes = toListen(board, devices);
      bytes.push_back(addressed);
    }
    return commands(board, bytes.data(), bytes.size());
  }

  Transfer addressListeners(int board, const std::vector<Address>& listeners) override {
    const Bytes bytes = toListen(board, listeners);
    return commands(board, bytes.data(), bytes.size());
  }
  // UNL first, so that no earlier listener takes in the data meant for the board. The new talk
  // address displaces any earlier talker by itself, so no UNT is needed.
  Transfer addressTalker(int board, Address talker) override {
    Bytes bytes{gpib::UNL};
    append(bytes, listenCommands(boardAddress(s_, board)));
    append(bytes, talkCommand(talker));
    return commands(board, bytes.data(), bytes.size());
  }
  bool boardTalks(int board) override { return sim::boardTalks(s_, board); }
  bool boardListens(int board) override { return sim::boardListens(s_, board); }
  // Does no addressing of its own: the bytes go to the listeners an earlier addressListeners or
  // commands call left on the board.
  Transfer send(int board, const std::uint8_t* data, std::size_t count, bool eoiOnLast, const EosSpec& xeos) override {
    return sendData(s_, board, data, count, eoiOnLast, xeos);
  }
  Transfer receive(int board, core::CallLock& lock, std::uint8_t* dst, std::size_t count, const EosSpec& reos,
                   core::Micros timeout, const Interrupted& interrupted) override {
    return receiveData(s_, held(lock), board, dst, count, reos, timeout, interrupted);
  }
  void setRemoteEnable(int board, bool asserted) override { sim::setRemoteEnable(s_, board, asserted); }
  void interfaceClear(int board) override { sim::interfaceClear(s_, board); }
  bool srqAsserted(int board) override { return sim::srqAsserted(s_, board); }
  // Several instruments may share a primary address and differ in the secondary, so the search
  // goes on after a match. The result is in bench order, and empty when nothing there can listen.
  std::vector<Address> listenersAt(int board, int pad) override {
    std::vector<Address> found;
    for (const BusInstrument& i : s_.instruments) {
      const InstrumentConfig& config = i.device->config();
      if (canListen(i) && i.board == board && config.primaryAddress == pad)
        found.push_back({config.primaryAddress, config.secondaryAddress});
    }
    return found;
  }
  Transfer commands(int board, const std::uint8_t* bytes, std::size_t count) override {
    if (busFault(board)) return failedTransfer(gpib::EBUS);
    // One powered instrument on the board is enough, addressed or not, since any device takes part
    // in the handshake of command bytes. A bus fault is reported ahead of an empty bus.
    if (!anyDevicePresent(board)) return failedTransfer(gpib::ENOL);
    sim::sendCommands(s_, board, bytes, count);
    Transfer t;
    t.count = count;
    return t;
  }
  // Without the checks of commands: it has no result in which to report a fault or an empty bus.
  void sendCommands(int board, const std::uint8_t* bytes, std::size_t count) override {
    sim::sendCommands(s_, board, bytes, count);
  }
  Transfer parallelPoll(int board, std::uint8_t* response) override {
    // On a bus fault the response byte is left as the caller had it.
    if (busFault(board)) return failedTransfer(gpib::EBUS);
    *response = sim::parallelPoll(s_, board);
    Transfer t;
    t.count = 1;
    return t;
  }
  std::uint16_t busLines(int board) override { return sim::busLines(s_, board); }
  bool waitFor(core::CallLock& lock, const std::function<bool()>& ready,
               const std::function<std::optional<core::Micros>()>& nextEvent, core::Micros timeout,
               const Interrupted& interrupted, bool* forever) override {
    return sim::waitFor(s_, held(lock), ready, nextEvent, timeout, interrupted, forever);
  }

 private:
  // The simulated bus is called only by the calls on its own state, under its lock.
  BusLock& held(core::CallLock& lock) {
    // The cast is not checked at run time, so the caller must pass a BusLock; the invariant then
    // confirms that it holds this state's mutex.
    BusLock& own = static_cast<BusLock&>(lock);
    ORVANE_INVARIANT(own.holds(s_));
    return own;
  }
  // The bench's bus_error fault: every transfer fails.
  bool busFault(int board) const { return s_.boards[static_cast<std::size_t>(board)].busError; }
  bool anyDevicePresent(int board) const {
    for (const BusInstrument& i : s_.instruments)
      if (i.powered() && i.board == board) return true;
    return false;
  }
  // UNL drops the listeners of earlier transfers, which would otherwise receive this data as well.
  // Board 0 with listeners 5 and 7 gives UNL, talk 0, listen 5, listen 7. An empty list leaves the
  // board as talker with nobody listening.
  Bytes toListen(int board, const std::vector<Address>& listeners) const {
    Bytes bytes{gpib::UNL};
    append(bytes, talkCommand(boardAddress(s_, board)));
    for (const Address& a : listeners) append(bytes, listenCommands(a));
    return bytes;
  }

  SimState& s_;
};

}  // namespace

core::Bus& busOf(SimState& s, int board) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  if (core::Bus* other = s.buses[static_cast<std::size_t>(board)]) return *other;
  // Bound to the state of the first call, which relies on the process having a single SimState.
  static auto* simulated = new SimBus(s);  // never destroyed, as the state
  return *simulated;
}

// The pointer is stored and not owned: the replacement must outlive its use, until null or another
// bus takes its place.
void replaceBus(SimState& s, int board, core::Bus* bus) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  s.buses[static_cast<std::size_t>(board)] = bus;
}

}  // namespace orvane::sim
