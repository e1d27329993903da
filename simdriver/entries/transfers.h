// Data transfers of a unit: a device is addressed first (the board talks or
// listens); a board transfers with the addressing it has. Each goes to the
// board's bus, and fails with ECAP where the bus cannot do it.
#pragma once

#include "drivercore/bus.h"
#include "simdriver/bus/sim_bus.h"
#include "simdriver/entries/call.h"

namespace orvane::sim {

using core::Capability;

Transfer unitWrite(SimState& s, Unit& u, const std::uint8_t* data, std::size_t count);
Transfer unitRead(SimState& s, BusLock& lock, Unit& u, std::uint8_t* dst, std::size_t count,
                  const Interrupted& interrupted);
// Command bytes; fail with ENOL when no device at all is on the bus to accept them.
Transfer commandBytes(SimState& s, int board, const std::uint8_t* bytes, std::size_t count,
                      Capability needed = Capability::CommandBytes);
// A controller's operation on the bus: ECIC when the board is not in charge,
// ECAP when its bus cannot do it, else the bus's own outcome.
template <class Operation>
Transfer onBus(SimState& s, int board, Capability needed, Operation operation) {
  if (!boardOf(s, board).cic) return failedTransfer(gpib::ECIC);
  core::Bus& bus = busOf(s, board);
  if (!bus.can(needed)) return failedTransfer(gpib::ECAP);
  return operation(bus);
}

}  // namespace orvane::sim

namespace orvane::sim {
// Stops a unit's asynchronous operation and waits for its thread: afterwards
// the caller's memory is no longer touched. False when none was running.
bool abortAsync(SimState& s, BusLock& lock, Unit& u);
}  // namespace orvane::sim
