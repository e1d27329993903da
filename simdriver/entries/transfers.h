// Data transfers of a unit: a device is addressed first (the board talks or
// listens); a board transfers with the addressing it has.
#pragma once

#include "simdriver/entries/call.h"

namespace orvane::sim {

Transfer unitWrite(SimState& s, Unit& u, const std::uint8_t* data, std::size_t count);
Transfer unitRead(SimState& s, BusLock& lock, Unit& u, std::uint8_t* dst, std::size_t count,
                  const Interrupted& interrupted);
// Command bytes; fail with ENOL when no device at all is on the bus to accept them.
Transfer commandBytes(SimState& s, int board, const std::uint8_t* bytes, std::size_t count);
bool anyDevicePresent(SimState& s, int board);

}  // namespace orvane::sim

namespace orvane::sim {
// Stops a unit's asynchronous operation and waits for its thread: afterwards
// the caller's memory is no longer touched. False when none was running.
bool abortAsync(SimState& s, BusLock& lock, Unit& u);
}  // namespace orvane::sim
