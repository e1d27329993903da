// The wall-clock time a record carries, in UTC.
#pragma once

#include <chrono>
#include <string>

namespace orvane::iotrace {

// Now, as the trace writes it.
std::string wallTimeNow();
void appendWallTime(std::string& out, std::chrono::system_clock::time_point at);

}  // namespace orvane::iotrace
