#include "tracetool/trace_command.h"

#include <iterator>

#include "tracetool/trace_commands.h"

namespace orvane::tracetool {
namespace {

const TraceCommand kCommands[] = {
    {"diff", "diff [-n N] A.jsonl B.jsonl",
     "compares two recordings call by call (a recording on hardware and the\n"
     "recording of its replay): prints the first N differences (10 without -n)\n"
     "and exits 1 when they differ, 0 when they match",
     diffCommand},
};

void printUsage(std::ostream& to) {
  bool first = true;
  for (const TraceCommand& command : kCommands) {
    to << (first ? "usage: orvane-trace " : "       orvane-trace ") << command.usage << "\n";
    first = false;
  }
  to << "       orvane-trace --version\n";
  for (const TraceCommand& command : kCommands) {
    std::string help = command.help;
    std::string indented;
    for (char c : help) indented += c == '\n' ? std::string("\n  ") + std::string(11, ' ') : std::string(1, c);
    std::string name = command.name;
    name.resize(std::max<std::size_t>(name.size() + 1, 10), ' ');
    to << "  " << name << " " << indented << "\n";
  }
}

}  // namespace

int runTraceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    printUsage(err);
    return kTrouble;
  }
  const std::string& name = arguments[0];
  if (name == "-h" || name == "--help") {
    printUsage(out);
    return kDone;
  }
  for (const TraceCommand& command : kCommands)
    if (name == command.name) return command.run(arguments, out, err);
  err << "orvane-trace: unknown command '" << name << "'\n";
  printUsage(err);
  return kTrouble;
}

}  // namespace orvane::tracetool
