// The commands of orvane-bench, callable from tests without a process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvane::benchtool {

// Exit codes: 0 done, 1 the input has faults, 2 the command line is wrong.
inline constexpr int kDone = 0;
inline constexpr int kFaulty = 1;
inline constexpr int kUsageError = 2;

int runBenchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::benchtool
