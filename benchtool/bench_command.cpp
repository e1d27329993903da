#include "benchtool/bench_command.h"

#include "simdriver/bench/bench_check.h"

namespace orvane::benchtool {
namespace {

const char* const kUsage =
    "usage: orvane-bench from-trace RECORDING.jsonl [-o BENCH.toml]\n"
    "       orvane-bench check BENCH.toml\n"
    "  from-trace  makes a bench file for the simulator from a recorded session\n"
    "              (the JSON Lines file of ORVANE_CAPTURE_FILE or ORVANE_SIM_TRACE);\n"
    "              without -o the bench goes to standard output\n"
    "  check       lists every fault of a bench file as file:line: reason\n";

int usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) err << "orvane-bench: " << problem << "\n";
  err << kUsage;
  return kUsageError;
}

int check(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 2) return usage(err, "check takes one bench file");
  const std::vector<sim::BenchFault> faults = sim::checkBenchFile(arguments[1]);
  for (const sim::BenchFault& fault : faults) err << sim::formatBenchFault(fault) << "\n";
  if (!faults.empty()) {
    err << arguments[1] << ": " << faults.size() << (faults.size() == 1 ? " fault" : " faults") << "\n";
    return kFaulty;
  }
  out << arguments[1] << ": ok\n";
  return kDone;
}

}  // namespace

int runBenchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return usage(err, "");
  const std::string& command = arguments[0];
  if (command == "-h" || command == "--help") {
    out << kUsage;
    return kDone;
  }
  if (command == "check") return check(arguments, out, err);
  return usage(err, "unknown command '" + command + "'");
}

}  // namespace orvane::benchtool
