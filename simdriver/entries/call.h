// The frame of one entry call: takes the simulator's lock, checks the
// descriptor or board it names, and leaves the status (ibsta, iberr, ibcntl)
// for the calling thread and the process.
#pragma once

#include <cstdint>
#include <optional>

#include "abi/invariant.h"
#include "drivercore/options.h"
#include "simdriver/bus/bus_ops.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/bus/sim_bus.h"

namespace orvane::sim {

class Call {
 public:
  Call();
  SimState& s;

  // Checked lookups. On failure the status is recorded and null / -1 returned.
  enum class Kind { Any, Board, Device };
  Unit* unit(std::int32_t ud, Kind kind = Kind::Any, bool duringAsync = false);
  int board(std::int32_t id);  // the multi-device routines' board index

  std::int32_t fail(const Unit* u, std::int32_t error, std::optional<std::int32_t> count = std::nullopt);
  std::int32_t failBoard(int board, std::int32_t error, std::optional<std::int32_t> count = std::nullopt);
  std::int32_t ok(const Unit* u, std::int32_t bits = 0, std::optional<std::int32_t> count = std::nullopt);
  std::int32_t okBoard(int board, std::int32_t bits = 0, std::optional<std::int32_t> count = std::nullopt);
  // A configuration call: the previous setting goes to iberr.
  std::int32_t previous(const Unit* u, std::int32_t previousValue);
  // The end of a transfer: END, or ERR with TIMO as the transfer says, and its count.
  std::int32_t transferred(const Unit* u, const Transfer& t);
  // An operation that another call stopped: ERR and CMPL, EABO, nothing transferred.
  std::int32_t aborted(const Unit* u);
  std::int32_t transferredBoard(int board, const Transfer& t, std::optional<std::int32_t> count = std::nullopt);

  // True when the unit's bus can do what the call needs; else ERR with ECAP, as
  // for a call the interface cannot do.
  bool needs(const Unit* u, core::Capability capability);
  bool needsOnBoard(int board, core::Capability capability);

  std::int32_t status() const { return sta_; }
  BusLock& lock() { return lock_; }
  bool failed() const { return (sta_ & gpib::ERR) != 0; }

 private:
  std::int32_t record(std::int32_t sta, std::optional<std::int32_t> err, std::optional<std::int32_t> count);
  BusLock lock_;
  std::int32_t sta_ = 0;
};

// The state bits of a unit's status word (CMPL, RQS, SRQI, CIC, ATN, TACS, LACS, REM, LOK).
std::int32_t stateBits(SimState& s, const Unit& u);
std::int32_t boardStateBits(SimState& s, int board);

inline Board& boardOf(SimState& s, int board) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  return s.boards[static_cast<std::size_t>(board)];
}
inline Unit& boardUnit(SimState& s, int board) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  return s.units[static_cast<std::size_t>(board)];
}
// A time limit setting (IbcTMO, IbcSPollTime): the settings take only the codes of the table.
inline SimTime timeoutMicros(std::int32_t code) {
  ORVANE_INVARIANT(code >= 0 && code < gpib::kTimeoutCodes);
  return gpib::kTimeoutMicros[code];
}
inline SimTime timeoutOf(const Unit& u) { return timeoutMicros(u.option(gpib::IbcTMO)); }
inline EosSpec readEos(const Unit& u) { return core::readEos(u.options); }
inline EosSpec writeEos(const Unit& u) { return core::writeEos(u.options); }
BusInstrument* instrumentOf(SimState& s, const Unit& u);

}  // namespace orvane::sim
