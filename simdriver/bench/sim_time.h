#pragma once

#include <cstdint>

namespace orvane::sim {
using SimTime = std::int64_t;  // microseconds of simulated time
}  // namespace orvane::sim
