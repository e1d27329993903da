#include "simdriver/trace/call_trace.h"

#include <mutex>

#include "simdriver/bus/bus_state.h"

namespace orvane::sim::trace {

iotrace::TraceSink& sink() {
  static auto* trace = new iotrace::TraceSink("ORVANE_SIM_TRACE", "GPIB-32 simulator");
  return *trace;
}

void note(const std::string& line) { sink().write(iotrace::TraceNote{iotrace::wallTimeNow(), line}); }

std::optional<std::int64_t> simulatedNow() {
  SimState& s = simState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.clock.realTime()) return std::nullopt;
  return s.clock.now();
}

}  // namespace orvane::sim::trace
