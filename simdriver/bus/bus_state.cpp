/*
 * Builds the simulator's state and puts it back to known settings: unit defaults, board lines, the
 * bench's instruments and faults. The first start sets the clock's mode, resets the boards,
 * installs the bench and then adds the environment's faults. That order matters, because
 * installing a bench adjusts board units that the reset has just rebuilt, and the fault file is
 * read against the names of the installed instruments. A later reset takes the board settings from
 * the state, so the bench's choices outlast it.
 */
#include "simdriver/bus/bus_state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "abi/invariant.h"
#include "simdriver/trace/call_trace.h"

namespace orvane::sim {

SimState& simState() {
  static SimState* state = new SimState;  // never destroyed: async threads may outlive main
  return *state;
}

void resetUnitOptions(Unit& unit, bool board) {
  using namespace gpib;
  auto& o = unit.options;
  // Read before the fill wipes the array: a device keeps its address through a reset, while a
  // board goes back to 0 for both.
  const int pad = unit.options[IbcPAD], sad = unit.options[IbcSAD];
  o.fill(0);
  o[IbcPAD] = board ? 0 : pad;
  o[IbcSAD] = board ? 0 : sad;
  o[IbcTMO] = T10s;
  o[IbcEOT] = 1;
  o[IbcEndBitIsNormal] = 1;
  if (board) {
    o[IbcAUTOPOLL] = 1;
    o[IbcSC] = 1;
    o[IbcSRE] = 1;  // a system controller asserts REN from the start
    o[IbcTIMING] = 1;
  } else {
    o[IbcSPollTime] = T1s;
  }
  unit.openedWith = o;
}

std::int32_t serialNumberOf(int board) { return 0x5E100 + board; }

void resetBoardOptions(SimState& s, int board) {
  Unit& unit = s.units[static_cast<std::size_t>(board)];
  resetUnitOptions(unit, true);
  unit.options[gpib::IbcAUTOPOLL] = s.boardSettings[static_cast<std::size_t>(board)].autopoll ? 1 : 0;
  // Taken again, because resetUnitOptions made its copy before the bench's autopoll setting was in
  // place.
  unit.openedWith = unit.options;
}

// A fresh Board drops talker, listeners, poll modes and lock owner at once, so the two fault flags
// are carried across by hand. A new fault flag in Board needs the same treatment.
void bringOnline(SimState& s, int board) {
  Board& b = s.boards[static_cast<std::size_t>(board)];
  const bool stuck = b.srqStuck, busError = b.busError;
  b = Board{};
  b.srqStuck = stuck;
  b.busError = busError;
  resetBoardOptions(s, board);
}

// Unlike bringOnline this clears the boards' fault flags too. Replacing the units also drops their
// handles on asynchronous operations, so stop those first, as simControlReset does.
void resetBoards(SimState& s, const BusLock& lock) {
  ORVANE_INVARIANT(lock.holds(s));
  for (int b = 0; b < kBoardCount; ++b) {
    s.boards[static_cast<std::size_t>(b)] = Board{};
    Unit& unit = s.units[static_cast<std::size_t>(b)];
    unit = Unit{};
    unit.open = true;
    unit.isBoard = true;
    unit.board = b;
    resetBoardOptions(s, b);
  }
  for (std::size_t u = kFirstDeviceUnit; u < s.units.size(); ++u) s.units[u] = Unit{};
}

// The old faults go while their instruments still exist, and the new ones come in last, when the
// new instruments are in place.
void installBench(SimState& s, const BusLock& lock, Bench bench) {
  ORVANE_INVARIANT(lock.holds(s));
  s.faults.install(s, lock, {});
  s.instruments.clear();
  for (auto& device : bench.instruments) {
    if (!device) continue;
    BusInstrument entry;
    // Stays -1 unless the name matches exactly: "gpib2" gives 2, "gpib7" matches no board.
    entry.board = -1;
    for (int b = 0; b < kBoardCount; ++b)
      if (device->config().board == "gpib" + std::to_string(b)) entry.board = b;
    entry.device = std::move(device);
    s.instruments.push_back(std::move(entry));
  }
  s.benchName = bench.sourceName;
  s.boardSettings = bench.boards;
  for (int b = 0; b < kBoardCount; ++b) {
    Unit& unit = s.units[static_cast<std::size_t>(b)];
    // Both copies change, or reopening the board would bring back the previous bench's setting.
    unit.options[gpib::IbcAUTOPOLL] = unit.openedWith[gpib::IbcAUTOPOLL] =
        s.boardSettings[static_cast<std::size_t>(b)].autopoll ? 1 : 0;
  }
  s.faults.install(s, lock, std::move(bench.faults));
}

namespace {

// Unset, empty and "0" mean off; other text, even "false", means on.
bool environmentFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

Bench benchFromEnvironment() {
  const char* path = std::getenv("ORVANE_SIM_BENCH");
  if (path == nullptr || *path == '\0') return defaultBench();
  std::optional<BenchError> error;
  Bench bench = loadBenchFile(path, &error);
  if (error) {
    const std::string message =
        "GPIB-32 simulator: bench error: " + benchErrorText(*error) + " (the bus has no instruments)";
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    trace::note(message);
    // Only the instruments are dropped; the rest of what the loader returned is still installed.
    bench.instruments.clear();
  }
  return bench;
}

// ORVANE_SIM_FAULTS: a fault file over whatever bench is on the bus.
void addFaultsFromEnvironment(SimState& s, const BusLock& lock) {
  const char* path = std::getenv("ORVANE_SIM_FAULTS");
  if (path == nullptr || *path == '\0') return;
  std::vector<std::string> names;
  for (const BusInstrument& i : s.instruments) names.push_back(i.device->config().name);
  std::vector<BenchError> errors;
  std::vector<FaultTable> faults = loadFaultFile(path, names, &errors);
  // One error rejects the whole file, and only the first is reported.
  if (!errors.empty()) {
    const std::string message =
        "GPIB-32 simulator: fault file error: " + benchErrorText(errors.front()) + " (none of its faults applies)";
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    trace::note(message);
    return;
  }
  s.faults.add(s, lock, std::move(faults));
}

}  // namespace

void startSimulator(SimState& s, const BusLock& lock) {
  ORVANE_INVARIANT(lock.holds(s));
  if (s.started) return;
  s.started = true;
  s.clock.setRealTime(environmentFlag("ORVANE_SIM_REALTIME"));
  resetBoards(s, lock);
  installBench(s, lock, benchFromEnvironment());
  addFaultsFromEnvironment(s, lock);
}

}  // namespace orvane::sim
