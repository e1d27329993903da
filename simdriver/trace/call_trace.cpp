/*
 * Holds the one trace sink and reads from the simulator, under its mutex, what the records add:
 * the bus's time and the address behind a descriptor.
 */
#include "simdriver/trace/call_trace.h"

#include <mutex>
#include <system_error>

#include "simdriver/bus/bus_state.h"

namespace orvane::sim::trace {

iotrace::TraceSink& sink() {
  // Allocated and never deleted, so a write during static destruction still finds the object.
  static auto* trace = new iotrace::TraceSink("ORVANE_SIM_TRACE", "GPIB-32 simulator");
  static const iotrace::CutAtExit cutter(*trace);
  return *trace;
}

void note(const std::string& line) { sink().write(iotrace::TraceNote{iotrace::wallTimeNow(), line}); }

std::optional<std::int64_t> simulatedNow() {
  SimState& s = simState();
  // std::mutex is not recursive: a thread that already holds it must not call this or
  // foundAddress.
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.clock.realTime()) return std::nullopt;
  return s.clock.now();
}

// Called by the entries' frame, which nothing may leave: a lock that fails
// leaves the record without the address.
std::optional<iotrace::FoundAddress> foundAddress(std::int32_t ud) noexcept {
  SimState& s = simState();
  std::unique_lock<std::mutex> guard(s.mutex, std::defer_lock);
  try {
    guard.lock();
  } catch (const std::system_error&) { return std::nullopt; }
  // The range is tested first, as `ud` indexes the units.
  if (ud < 0 || ud >= kUnitCount || !s.units[static_cast<std::size_t>(ud)].open) return std::nullopt;
  const Unit& u = s.units[static_cast<std::size_t>(ud)];
  iotrace::FoundAddress found{u.board, {}, {}};
  if (!u.isBoard) {
    found.pad = u.option(gpib::IbcPAD);
    found.sad = u.option(gpib::IbcSAD);
  }
  return found;
}

}  // namespace orvane::sim::trace
