// The simulated bench as a bus of the driver core: every operation, on the
// bus of simulated instruments and its simulated clock.
#pragma once

#include "drivercore/bus.h"
#include "simdriver/bus/bus_state.h"

namespace orvane::sim {

// The bus a board's calls use: the simulated one, unless a test put another there.
core::Bus& busOf(SimState& s, int board);
// Puts `bus` on `board` (null: the simulated bus again). Only tests do.
void replaceBus(SimState& s, int board, core::Bus* bus);

}  // namespace orvane::sim
