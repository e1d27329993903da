// The call trace for users, like the driver's own spy tools: with
// ORVANE_SIM_TRACE naming a file, every entry call is written there in the
// trace format (iotrace/), with the simulated time of the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "iotrace/call_recorder.h"

namespace orvane::sim::trace {

iotrace::TraceSink& sink();

// A line of its own (a bench error, for instance), written at once.
void note(const std::string& line);

// The bus's clock, for the records; none in real-time mode.
std::optional<std::int64_t> simulatedNow();

// Where an open descriptor is, as ibask would say, without a call: the
// simulated clock and the status stay as they are. None for a closed one.
std::optional<iotrace::FoundAddress> foundAddress(std::int32_t ud) noexcept;

}  // namespace orvane::sim::trace
