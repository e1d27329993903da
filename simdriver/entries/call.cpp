#include "simdriver/entries/call.h"

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "simdriver/entries/entries.h"
#include "simdriver/entries/entry_failure.h"
#include "simdriver/trace/call_trace.h"

namespace orvane::sim {
namespace {
// In the order ibsta, iberr, ibcnt, ibcntl. All null until publishStatusTo runs, and record skips
// publishing while they are.
std::int32_t* published[4] = {nullptr, nullptr, nullptr, nullptr};
}  // namespace

void entries::publishStatusTo(std::int32_t* ibsta, std::int32_t* iberr, std::int32_t* ibcnt, std::int32_t* ibcntl) {
  published[0] = ibsta;
  published[1] = iberr;
  published[2] = ibcnt;
  published[3] = ibcntl;
}

namespace {
// IbcAUTOPOLL: while SRQ is asserted, the driver polls the devices it has
// descriptors for and keeps their status bytes until ibrsp asks.
void autopoll(SimState& s) {
  for (int board = 0; board < kBoardCount; ++board) {
    if (!boardUnit(s, board).option(gpib::IbcAUTOPOLL) || !boardOf(s, board).cic || !srqAsserted(s, board)) continue;
    const SimTime now = s.clock.now();
    // Only device descriptors are polled, so the scan starts above the boards' own units.
    for (std::size_t n = kFirstDeviceUnit; n < s.units.size(); ++n) {
      Unit& u = s.units[n];
      if (!u.open || u.board != board) continue;
      BusInstrument* i = instrumentOf(s, u);
      if (i == nullptr || !canTalk(*i) || !i->device->requestingService(now)) continue;
      const std::uint8_t status = i->device->serialPoll(now);
      // A full queue keeps its older bytes and drops the new one. The instrument has been polled
      // by then, so statusLost is the only trace of that byte.
      if (u.statusQueue.size() < kStatusQueueLength) u.statusQueue.push_back(status);
      else u.statusLost = true;
      ORVANE_INVARIANT(u.statusQueue.size() <= kStatusQueueLength);
    }
  }
}
}  // namespace

// The order matters: the call's own time is spent first, so that faults and due operations see the
// advanced clock, and the autopoll comes last to see any service request they caused. All of this
// happens before the descriptor is checked, so even a call that fails moves the simulation on.
Call::Call() : s(simState()), lock_(s) {
  startSimulator(s, lock_);
  s.clock.spend(gpib::kCallOverheadNanos);
  s.faults.tick(s, lock_);
  runDueOperations(s, lock_);
  autopoll(s);
}

// The first failing check decides the error: not open, board offline, locked by another thread,
// wrong kind, operation pending. The first two record a bare ERR, the others add the unit's state
// bits. duringAsync is for entries that must work while an operation is pending, such as ibwait
// and ibstop.
Unit* Call::unit(std::int32_t ud, Kind kind, bool duringAsync) {
  if (ud < 0 || ud >= kUnitCount || !s.units[static_cast<std::size_t>(ud)].open) {
    record(gpib::ERR, gpib::EDVR, std::nullopt);
    return nullptr;
  }
  Unit& u = s.units[static_cast<std::size_t>(ud)];
  // Descriptors 0..3 are the boards, each its own board; devices open from kFirstDeviceUnit on.
  ORVANE_INVARIANT(u.isBoard ? ud < kBoardCount && u.board == ud : ud >= kFirstDeviceUnit);
  if (!boardOf(s, u.board).online) {
    record(gpib::ERR, gpib::ENEB, std::nullopt);
    return nullptr;
  }
  // The lock belongs to a thread, so the owner's own calls pass.
  const auto& owner = boardOf(s, u.board).lockOwner;
  if (owner && *owner != std::this_thread::get_id()) {
    fail(&u, gpib::ELCK);
    return nullptr;
  }
  if ((kind == Kind::Board && !u.isBoard) || (kind == Kind::Device && u.isBoard)) {
    fail(&u, gpib::EARG);
    return nullptr;
  }
  if (u.async && !duringAsync) {
    fail(&u, gpib::EOIP);
    return nullptr;
  }
  return &u;
}

int Call::board(std::int32_t id) {
  if (id < 0 || id >= kBoardCount) {
    record(gpib::ERR, gpib::ENEB, std::nullopt);
    return -1;
  }
  Unit* u = unit(id, Kind::Board);
  return u == nullptr ? -1 : id;
}

namespace {
// The calling thread's status becomes the process's, as user_ibsta etc. show it. The lock held.
void publish(SimState& s, const Status& t) {
  s.last = t;
  ORVANE_INVARIANT((published[0] == nullptr) == (published[3] == nullptr));
  if (published[0] != nullptr) {
    *published[0] = s.last.sta;
    *published[1] = s.last.err;
    *published[2] = s.last.cntl;
    *published[3] = s.last.cntl;
  }
}
}  // namespace

std::int32_t Call::record(std::int32_t sta, std::optional<std::int32_t> err, std::optional<std::int32_t> count) {
  sta_ = sta;
  Status& t = threadStatus();
  t.sta = sta;
  if (err) t.err = *err;
  if (count) t.cntl = *count;
  publish(s, t);
  return sta;
}

namespace {
// Why the exception being handled was thrown, in words.
std::string failureReason() {
  try {
    throw;
  } catch (const std::bad_alloc&) { return "out of memory"; } catch (const std::exception& e) {
    return e.what();
  } catch (...) { return "an unknown exception"; }
}
}  // namespace

void noteFailure(const char* what, bool answersEdvr) noexcept {
  try {
    trace::note(std::string("GPIB-32 simulator: ") + what + " failed: " + failureReason() +
                (answersEdvr ? " (EDVR)" : ""));
  } catch (...) {
    // No memory for the note either: the status says it.
  }
}

std::int32_t failedWork(const char* what) noexcept {
  std::int32_t number = 0;
  try {
    throw;
  } catch (const std::system_error& e) {
    if (e.code().category() == std::system_category() || e.code().category() == std::generic_category())
      number = e.code().value();
  } catch (const std::bad_alloc&) { number = ENOMEM; } catch (...) {
  }
  Status& t = threadStatus();
  t = {gpib::ERR, gpib::EDVR, number};
  try {
    SimState& s = simState();
    const BusLock lock(s);
    publish(s, t);
  } catch (...) {
    // The process-wide words keep the last call's; this thread's say what happened.
  }
  noteFailure(what, true);
  return t.sta;
}

std::int32_t Call::fail(const Unit* u, std::int32_t error, std::optional<std::int32_t> count) {
  return record(gpib::ERR | (u ? stateBits(s, *u) : 0), error, count);
}
std::int32_t Call::failBoard(int board, std::int32_t error, std::optional<std::int32_t> count) {
  return record(gpib::ERR | boardStateBits(s, board), error, count);
}
std::int32_t Call::ok(const Unit* u, std::int32_t bits, std::optional<std::int32_t> count) {
  return record(bits | stateBits(s, *u), std::nullopt, count);
}
std::int32_t Call::okBoard(int board, std::int32_t bits, std::optional<std::int32_t> count) {
  return record(bits | boardStateBits(s, board), std::nullopt, count);
}
bool Call::needs(const Unit* u, core::Capability capability) {
  if (busOf(s, u->board).can(capability)) return true;
  fail(u, gpib::ECAP);
  return false;
}
bool Call::needsOnBoard(int board, core::Capability capability) {
  if (busOf(s, board).can(capability)) return true;
  failBoard(board, gpib::ECAP);
  return false;
}
std::int32_t Call::previous(const Unit* u, std::int32_t previousValue) {
  return record(stateBits(s, *u), previousValue, std::nullopt);
}

std::int32_t Call::transferred(const Unit* u, const Transfer& t) {
  const std::int32_t bits = core::transferBits(t, u->option(gpib::IbcEndBitIsNormal) != 0);
  return record(bits | stateBits(s, *u), t.error, static_cast<std::int32_t>(t.count));
}
std::int32_t Call::aborted(const Unit* u) { return record(gpib::ERR | gpib::CMPL | stateBits(s, *u), gpib::EABO, 0); }
std::int32_t Call::transferredBoard(int board, const Transfer& t, std::optional<std::int32_t> count) {
  return record(core::transferBits(t) | boardStateBits(s, board), t.error,
                count.value_or(static_cast<std::int32_t>(t.count)));
}

std::int32_t boardStateBits(SimState& s, int board) {
  const Board& b = boardOf(s, board);
  const Unit& u = boardUnit(s, board);
  std::int32_t bits = u.async ? 0 : gpib::CMPL;
  if (b.cic) bits |= gpib::CIC;
  if (b.atn) bits |= gpib::ATN;
  core::Bus& bus = busOf(s, board);
  if (b.cic && bus.can(core::Capability::SrqLine) && bus.srqAsserted(board)) bits |= gpib::SRQI;
  if (bus.boardTalks(board)) bits |= gpib::TACS;
  if (bus.boardListens(board)) bits |= gpib::LACS;
  return bits;
}

BusInstrument* instrumentOf(SimState& s, const Unit& u) { return instrumentAt(s, u.board, u.address()); }

std::int32_t stateBits(SimState& s, const Unit& u) {
  if (u.isBoard) return boardStateBits(s, u.board);
  std::int32_t bits = u.async ? 0 : gpib::CMPL;
  // RQS has two sources: a status byte already polled and queued, or an instrument requesting
  // service right now.
  if (!u.statusQueue.empty()) bits |= gpib::RQS;
  if (BusInstrument* i = instrumentOf(s, u); i != nullptr && i->device->requestingService(s.clock.now()))
    bits |= gpib::RQS;
  return bits;
}

}  // namespace orvane::sim
