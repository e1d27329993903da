// The 488.2 routines: a board index and bus addresses (pad in the low byte,
// sad in the high byte; lists closed by NOADDR). A failure on one device of
// a list leaves that device's index in ibcntl.
#include <string>
#include <vector>

#include "drivercore/addressing.h"
#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/transfers.h"

namespace orvane::sim::entries {
namespace {
using namespace gpib;
using Bytes = std::vector<std::uint8_t>;

using core::addressList;
using core::selfTestResult;
using core::singleAddress;

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// Puts the board in the talker's role and the listed devices in the listeners', after UNL has
// dropped earlier listeners. For two devices: UNL, board talk, first listen, second listen.
// Callers append their command byte, which then reaches these devices.
Bytes toListen(SimState& s, int board, const std::vector<Address>& listeners) {
  Bytes bytes{UNL};
  append(bytes, talkCommand(boardAddress(s, board)));
  for (const Address& a : listeners) append(bytes, listenCommands(a));
  return bytes;
}

// A board-level call that needs the board to be controller-in-charge.
struct Routine {
  Call c;
  int b = -1;
  explicit Routine(DriverInt id, bool needsController = true) {
    b = c.board(id);
    if (b >= 0 && needsController && !boardOf(c.s, b).cic) {
      c.failBoard(b, ECIC);
      b = -1;
    }
  }
  bool ok() const { return b >= 0; }
  void fail(std::int32_t error, std::optional<std::int32_t> count = std::nullopt) { c.failBoard(b, error, count); }
  bool check(const Transfer& t) {
    if (t.error) fail(*t.error);
    return !t.error;
  }
  bool commands(const Bytes& bytes, Capability needed = Capability::CommandBytes) {
    return check(commandBytes(c.s, b, bytes.data(), bytes.size(), needed));
  }
  // An operation on the board's bus: ECIC, ECAP or the bus's failure recorded, else true.
  template <class Operation>
  bool onBoardBus(Capability needed, Operation operation) {
    return check(onBus(c.s, b, needed, operation));
  }
  bool listeners(const std::vector<Address>& addresses, Capability needed = Capability::SendData) {
    return onBoardBus(needed, [&](core::Bus& bus) { return bus.addressListeners(b, addresses); });
  }
  bool talker(Address a) {
    return onBoardBus(Capability::ReceiveData, [&](core::Bus& bus) { return bus.addressTalker(b, a); });
  }
  bool message(const std::vector<Address>& devices, core::DeviceMessage m, Capability needed) {
    return onBoardBus(needed, [&](core::Bus& bus) { return bus.deviceMessage(b, devices, m); });
  }
  bool needs(Capability needed) { return c.needsOnBoard(b, needed); }
  core::Bus& bus() { return busOf(c.s, b); }
  void done(std::optional<std::int32_t> count = std::nullopt) { c.okBoard(b, 0, count); }
  bool systemController() {
    if (boardUnit(c.s, b).option(IbcSC)) return true;
    fail(ESAC);
    return false;
  }
};

// Sends to the addressed listeners with a 488.2 end mode.
Transfer sendWithEndMode(SimState& s, int board, const std::uint8_t* data, std::size_t count, DriverInt endMode) {
  core::Bus& bus = busOf(s, board);
  if (!bus.can(Capability::SendData)) return failedTransfer(ECAP);
  if (!bus.boardTalks(board)) return failedTransfer(EADR);
  if (endMode != NLend) return bus.send(board, data, count, endMode == DABend, EosSpec{});
  Bytes withNewline(data, data + count);
  withNewline.push_back('\n');
  Transfer t = bus.send(board, withNewline.data(), withNewline.size(), true, EosSpec{});
  if (!t.error) t.count = count;
  return t;
}

bool validSend(DriverText data, DriverInt count, DriverInt endMode) {
  return count >= 0 && (data != nullptr || count == 0) && (endMode == NULLend || endMode == NLend || endMode == DABend);
}

Transfer receiveWithTermination(SimState& s, BusLock& lock, int board, void* buffer, DriverInt count,
                                DriverInt termination) {
  core::Bus& bus = busOf(s, board);
  if (!bus.can(Capability::ReceiveData)) return failedTransfer(ECAP);
  if (!bus.boardListens(board)) return failedTransfer(EADR);
  EosSpec eos;
  if (termination != STOPend) eos = {true, static_cast<std::uint8_t>(termination), true};
  const Transfer t = bus.receive(board, lock, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count), eos,
                                 timeoutOf(boardUnit(s, board)), nullptr);
  return t;
}

// Other than STOPend, the termination must fit in one byte, since the cast in
// receiveWithTermination would cut it: 0x10A would silently become 0x0A.
bool validReceive(DriverBuffer buffer, DriverInt count, DriverInt termination) {
  return count >= 0 && (buffer != nullptr || count == 0) &&
         (termination == STOPend || (termination >= 0 && termination <= 0xFF));
}

// One command byte to each device of a list, or the universal form when the list is empty.
// `universal`: what the bus needs for the message to every device at once.
void addressedOrUniversal(DriverInt id, DriverAddressList list, core::DeviceMessage message, Capability addressed,
                          Capability universal) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses) return r.fail(EARG);
  if (r.message(*addresses, message, addresses->empty() ? universal : addressed)) r.done();
}

void singleOrUniversal(DriverInt id, DriverInt address, core::DeviceMessage message, Capability addressed,
                       Capability universal) {
  const std::uint16_t word = static_cast<std::uint16_t>(address);
  const std::uint16_t list[2] = {word, NOADDR};
  addressedOrUniversal(id, word == NOADDR ? list + 1 : list, message, addressed, universal);
}

std::uint8_t pollOne(Routine& r, Address a, std::optional<std::int32_t> index, bool* failed) {
  std::uint8_t byte = 0;
  if (!r.needs(Capability::SerialPoll)) {
    *failed = true;
    return byte;
  }
  const Transfer t = r.bus().serialPoll(r.b, r.c.lock(), a, timeoutOf(boardUnit(r.c.s, r.b)), &byte);
  *failed = t.error.has_value();
  if (t.error) r.c.transferredBoard(r.b, t, index.value_or(0));
  return byte;
}

}  // namespace

void SendIFC(DriverInt id) {
  Routine r(id, false);
  if (!r.ok() || !r.systemController() || !r.needs(Capability::InterfaceClear)) return;
  r.bus().interfaceClear(r.b);
  r.done();
}

void SendCmds(DriverInt id, DriverText commands, DriverInt count) {
  // commandBytes checks for the controller itself, so bad arguments are reported here before ECIC.
  Routine r(id, false);
  if (!r.ok()) return;
  if (count < 0 || (commands == nullptr && count > 0)) return r.fail(EARG);
  r.c.transferredBoard(
      r.b, commandBytes(r.c.s, r.b, reinterpret_cast<const std::uint8_t*>(commands), static_cast<std::size_t>(count)));
}

void SendLLO(DriverInt id) {
  Routine r(id);
  if (r.ok() && r.message({}, core::DeviceMessage::LocalLockout, Capability::LocalLockout)) r.done();
}

void DevClear(DriverInt id, DriverInt address) {
  singleOrUniversal(id, address, core::DeviceMessage::Clear, Capability::DeviceClear, Capability::UniversalClear);
}
void DevClearList(DriverInt id, DriverAddressList list) {
  addressedOrUniversal(id, list, core::DeviceMessage::Clear, Capability::DeviceClear, Capability::UniversalClear);
}
void Trigger(DriverInt id, DriverInt address) {
  singleOrUniversal(id, address, core::DeviceMessage::Trigger, Capability::Trigger, Capability::Trigger);
}
void TriggerList(DriverInt id, DriverAddressList list) {
  addressedOrUniversal(id, list, core::DeviceMessage::Trigger, Capability::Trigger, Capability::Trigger);
}

void EnableRemote(DriverInt id, DriverAddressList list) {
  Routine r(id);
  if (!r.ok() || !r.systemController()) return;
  const auto addresses = addressList(list);
  if (!addresses) return r.fail(EARG);
  if (!r.needs(Capability::RemoteEnable)) return;
  r.bus().setRemoteEnable(r.b, true);
  if (addresses->empty() || r.listeners(*addresses, Capability::RemoteEnable)) r.done();
}

void EnableLocal(DriverInt id, DriverAddressList list) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses) return r.fail(EARG);
  if (addresses->empty()) {
    if (!r.systemController() || !r.needs(Capability::RemoteEnable)) return;
    r.bus().setRemoteEnable(r.b, false);
    return r.done();
  }
  if (r.message(*addresses, core::DeviceMessage::GoToLocal, Capability::GoToLocal)) r.done();
}

void SetRWLS(DriverInt id, DriverAddressList list) {
  Routine r(id);
  if (!r.ok() || !r.systemController()) return;
  const auto addresses = addressList(list);
  if (!addresses || addresses->empty()) return r.fail(EARG);
  if (!r.needs(Capability::RemoteEnable) || !r.needs(Capability::LocalLockout)) return;
  r.bus().setRemoteEnable(r.b, true);
  if (r.message(*addresses, core::DeviceMessage::LocalLockout, Capability::LocalLockout)) r.done();
}

void SendSetup(DriverInt id, DriverAddressList list) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses || addresses->empty()) return r.fail(EARG);
  if (r.listeners(*addresses)) r.done();
}

void SendDataBytes(DriverInt id, DriverText data, DriverInt count, DriverInt endMode) {
  Routine r(id);
  if (!r.ok()) return;
  if (!validSend(data, count, endMode)) return r.fail(EARG);
  r.c.transferredBoard(r.b, sendWithEndMode(r.c.s, r.b, reinterpret_cast<const std::uint8_t*>(data),
                                            static_cast<std::size_t>(count), endMode));
}

void SendList(DriverInt id, DriverAddressList list, DriverText data, DriverInt count, DriverInt endMode) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses || addresses->empty() || !validSend(data, count, endMode)) return r.fail(EARG);
  if (!r.listeners(*addresses)) return;
  r.c.transferredBoard(r.b, sendWithEndMode(r.c.s, r.b, reinterpret_cast<const std::uint8_t*>(data),
                                            static_cast<std::size_t>(count), endMode));
}

void Send(DriverInt id, DriverInt address, DriverText data, DriverInt count, DriverInt endMode) {
  const std::uint16_t list[2] = {static_cast<std::uint16_t>(address), NOADDR};
  if (list[0] == NOADDR) {
    // The Routine is made even for an address that is sure to be refused, so that a bad board or
    // ECIC is reported ahead of EARG.
    Routine r(id);
    if (r.ok()) r.fail(EARG);
    return;
  }
  SendList(id, list, data, count, endMode);
}

void ReceiveSetup(DriverInt id, DriverInt address) {
  Routine r(id);
  if (!r.ok()) return;
  const auto a = singleAddress(address);
  if (!a) return r.fail(EARG);
  if (r.talker(*a)) r.done();
}

// Reads with the addressing that ReceiveSetup left, so a long answer can be fetched in several
// calls. Without it the board does not listen and the call fails with EADR.
void RcvRespMsg(DriverInt id, DriverBuffer buffer, DriverInt count, DriverInt termination) {
  Routine r(id);
  if (!r.ok()) return;
  if (!validReceive(buffer, count, termination)) return r.fail(EARG);
  r.c.transferredBoard(r.b, receiveWithTermination(r.c.s, r.c.lock(), r.b, buffer, count, termination));
}

void Receive(DriverInt id, DriverInt address, DriverBuffer buffer, DriverInt count, DriverInt termination) {
  Routine r(id);
  if (!r.ok()) return;
  const auto a = singleAddress(address);
  if (!a || !validReceive(buffer, count, termination)) return r.fail(EARG);
  if (!r.talker(*a)) return;
  r.c.transferredBoard(r.b, receiveWithTermination(r.c.s, r.c.lock(), r.b, buffer, count, termination));
}

void PassControl(DriverInt id, DriverInt address) {
  Routine r(id);
  if (!r.ok()) return;
  const auto a = singleAddress(address);
  if (!a) return r.fail(EARG);
  Bytes bytes = talkCommand(*a);
  bytes.push_back(TCT);
  if (r.commands(bytes, Capability::PassControl)) r.done();
}

void PPoll(DriverInt id, DriverOut16 result) {
  Routine r(id);
  if (!r.ok()) return;
  if (result == nullptr) return r.fail(EARG);
  if (!r.needs(Capability::ParallelPoll)) return;
  std::uint8_t byte = 0;
  if (!r.check(r.bus().parallelPoll(r.b, &byte))) return;
  *result = byte;
  r.done();
}

void PPollConfig(DriverInt id, DriverInt address, DriverInt dataLine, DriverInt lineSense) {
  Routine r(id);
  if (!r.ok()) return;
  const auto a = singleAddress(address);
  if (!a || dataLine < 1 || dataLine > 8 || (lineSense != 0 && lineSense != 1)) return r.fail(EARG);
  Bytes bytes = toListen(r.c.s, r.b, {*a});
  bytes.push_back(PPC);
  bytes.push_back(static_cast<std::uint8_t>(PPE | (lineSense << 3) | (dataLine - 1)));
  if (r.commands(bytes, Capability::ParallelPoll)) r.done();
}

void PPollUnconfig(DriverInt id, DriverAddressList list) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses) return r.fail(EARG);
  Bytes bytes{PPU};
  if (!addresses->empty()) {
    bytes = toListen(r.c.s, r.b, *addresses);
    bytes.push_back(PPC);
    bytes.push_back(PPD);
  }
  if (r.commands(bytes, Capability::ParallelPoll)) r.done();
}

void ReadStatusByte(DriverInt id, DriverInt address, DriverOut16 result) {
  Routine r(id);
  if (!r.ok()) return;
  const auto a = singleAddress(address);
  if (!a || result == nullptr) return r.fail(EARG);
  bool failed = false;
  const std::uint8_t byte = pollOne(r, *a, std::nullopt, &failed);
  if (failed) return;
  *result = byte;
  r.done(1);
}

void AllSpoll(DriverInt id, DriverAddressList list, DriverResultList results) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses || results == nullptr) return r.fail(EARG);
  for (std::size_t n = 0; n < addresses->size(); ++n) {
    bool failed = false;
    const std::uint8_t byte = pollOne(r, (*addresses)[n], static_cast<std::int32_t>(n), &failed);
    // The first failure ends the call. If the second of three devices fails, results[0] is filled,
    // the others are untouched and the count is 1, its index.
    if (failed) return;
    results[n] = byte;
  }
  r.done(static_cast<std::int32_t>(addresses->size()));
}

void FindRQS(DriverInt id, DriverAddressList list, DriverResultList result) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses || result == nullptr) return r.fail(EARG);
  for (std::size_t n = 0; n < addresses->size(); ++n) {
    bool failed = false;
    const std::uint8_t byte = pollOne(r, (*addresses)[n], static_cast<std::int32_t>(n), &failed);
    if (failed) return;
    // Bit 0x40 says that the device requests service. The search stops at the first such device
    // and returns its index as the count; later devices are not polled and keep their requests.
    if (byte & 0x40) {
      *result = byte;
      return r.done(static_cast<std::int32_t>(n));
    }
  }
  // Nobody asked for service: ETAB, with the length of the list as count and the caller's result
  // unchanged.
  r.fail(ETAB, static_cast<std::int32_t>(addresses->size()));
}

void TestSRQ(DriverInt id, DriverOut16 result) {
  Routine r(id, false);
  if (!r.ok()) return;
  if (result == nullptr) return r.fail(EARG);
  if (!r.needs(Capability::SrqLine)) return;
  *result = r.bus().srqAsserted(r.b) ? 1 : 0;
  r.done();
}

void WaitSRQ(DriverInt id, DriverOut16 result) {
  Routine r(id, false);
  if (!r.ok()) return;
  if (result == nullptr) return r.fail(EARG);
  if (!r.needs(Capability::SrqLine)) return;
  SimState& s = r.c.s;
  const int board = r.b;
  core::Bus& bus = r.bus();
  bool forever = false;
  const bool asserted = bus.waitFor(
      r.c.lock(), [&] { return bus.srqAsserted(board); },
      [&]() -> std::optional<SimTime> {
        std::optional<SimTime> next;
        for (BusInstrument& i : s.instruments) {
          const auto at = i.powered() && i.board == board ? i.device->serviceRequestAt() : std::nullopt;
          if (at && (!next || *at < *next)) next = at;
        }
        return next;
      },
      timeoutOf(boardUnit(s, board)), nullptr, &forever);
  *result = asserted ? 1 : 0;
  if (!asserted && forever) return r.fail(EABO);
  r.c.okBoard(board, asserted ? 0 : TIMO);
}

void FindLstn(DriverInt id, DriverAddressList padList, DriverResultList results, DriverInt limit) {
  Routine r(id);
  if (!r.ok()) return;
  const auto pads = addressList(padList);
  if (!pads || results == nullptr || limit < 0) return r.fail(EARG);
  if (!r.needs(Capability::FindListeners)) return;
  if (boardOf(r.c.s, r.b).busError) return r.fail(EBUS);
  std::int32_t found = 0;
  for (const Address& a : *pads) {
    std::vector<std::uint16_t> here;
    for (const Address& listener : r.bus().listenersAt(r.b, a.pad))
      here.push_back(static_cast<std::uint16_t>(listener.pad | (listener.sad << 8)));
    // A primary address that answers alone is reported once, without its secondaries.
    for (std::uint16_t word : here) {
      if (found == limit) return r.fail(ETAB, found);
      results[found++] = static_cast<std::int16_t>(word);
      if ((word >> 8) == 0) break;
    }
  }
  r.done(found);
}

void ResetSys(DriverInt id, DriverAddressList list) {
  Routine r(id, false);
  if (!r.ok() || !r.systemController()) return;
  const auto addresses = addressList(list);
  if (!addresses) return r.fail(EARG);
  if (!r.needs(Capability::InterfaceClear) || !r.needs(Capability::RemoteEnable)) return;
  r.bus().interfaceClear(r.b);
  r.bus().setRemoteEnable(r.b, true);
  if (!r.message({}, core::DeviceMessage::Clear, Capability::UniversalClear)) return;
  static const char reset[] = "*RST";
  for (std::size_t n = 0; n < addresses->size(); ++n) {
    if (!r.listeners({(*addresses)[n]})) return;
    const Transfer t = sendWithEndMode(r.c.s, r.b, reinterpret_cast<const std::uint8_t*>(reset), 4, NLend);
    if (t.error) return r.fail(*t.error, static_cast<std::int32_t>(n));
  }
  r.done();
}

void TestSys(DriverInt id, DriverAddressList list, DriverResultList results) {
  Routine r(id);
  if (!r.ok()) return;
  const auto addresses = addressList(list);
  if (!addresses || results == nullptr) return r.fail(EARG);
  static const char query[] = "*TST?";
  std::int32_t failures = 0;
  for (std::size_t n = 0; n < addresses->size(); ++n) {
    const Address a = (*addresses)[n];
    const auto index = static_cast<std::int32_t>(n);
    if (!r.listeners({a})) return;
    Transfer t = sendWithEndMode(r.c.s, r.b, reinterpret_cast<const std::uint8_t*>(query), 5, NLend);
    if (t.error) return r.fail(*t.error, index);
    if (!r.talker(a)) return;
    char answer[64] = {};
    t = receiveWithTermination(r.c.s, r.c.lock(), r.b, answer, sizeof answer - 1, STOPend);
    if (t.error) return r.c.transferredBoard(r.b, t, index), void();
    results[n] = selfTestResult(answer, t.count);
    if (results[n] != 0) ++failures;
  }
  r.done(failures);
}

}  // namespace orvane::sim::entries
