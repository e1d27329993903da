#include "tracetool/trace_command.h"

#include <iterator>

#include "tracetool/trace_commands.h"

namespace orvane::tracetool {
namespace {

const TraceCommand kCommands[] = {
    {"diff", "diff [-n N] A.jsonl B.jsonl",
     "compares two recordings call by call (a recording on hardware and the\n"
     "recording of its replay): prints the first N differences (10 without -n)\n"
     "and exits 1 when they differ, 0 when they match, 3 when they match only\n"
     "as far as they were recorded (data both cut)",
     diffCommand},
    {"view", "view RECORDING.jsonl [-o PAGE.html] [--from SEQ|TIME] [--to SEQ|TIME]",
     "writes one HTML page that opens from disk in a browser: the calls, filters,\n"
     "details with a dump of every byte, a timeline per device, the summary;\n"
     "without -o the page goes beside the recording, as RECORDING.html",
     viewCommand},
    {"summary", "summary RECORDING.jsonl [--from SEQ|TIME] [--to SEQ|TIME]",
     "prints calls per entry, errors by iberr, bytes and time per device and the\n"
     "slowest calls; --from and --to (view too) keep the calls from and to a\n"
     "sequence number (120) or time (10:43:19.5, 2026-12-24T10:43:19.5Z);\n"
     "\"-\" reads the recording from standard input",
     summaryCommand},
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
    // A continuation line gets 2 + 11 = 13 spaces, which puts it under the first one: 2 spaces,
    // the name padded to 10, 1 space.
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
  // Usage that was asked for goes to out with kDone; after a mistake it goes to err with kTrouble.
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
