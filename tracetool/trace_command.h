// The commands of orvane-trace, callable from tests without a process. Each
// command is one function of trace_commands.h and one row of the table in
// trace_command.cpp.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvane::tracetool {

// Exit codes: 0 done (diff: the recordings match), 1 diff: they differ,
// 2 the command line is wrong or an input cannot be read or is faulty,
// 3 diff: alike as far as recorded, but data both cut was not compared whole.
inline constexpr int kDone = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kTrouble = 2;
inline constexpr int kUndecided = 3;

int runTraceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::tracetool
