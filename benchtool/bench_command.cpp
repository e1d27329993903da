/*
 * Runs one orvane-bench command line given as a list of words and returns its exit code, without
 * ending the process itself. The first word picks the command, and the handler receives the whole
 * list, so the parsers here start at index 1. Results go to the `out` stream, while faults,
 * warnings and usage errors go to `err`, which keeps a bench written to `out` free of messages.
 * Both handlers here finish parsing before they touch a file, so a wrong command line reads and
 * writes nothing.
 */
#include "benchtool/bench_command.h"

#include <fstream>
#include <sstream>

#include "benchtool/from_trace.h"
#include "benchtool/prologix_server.h"
#include "simdriver/bench/bench_check.h"

namespace orvane::benchtool {
namespace {

const char* const kUsage =
    "usage: orvane-bench from-trace RECORDING.jsonl [-o BENCH.toml]\n"
    "       orvane-bench check BENCH.toml\n"
    "       orvane-bench check [BENCH.toml] --faults FAULTS.toml\n"
    "       orvane-bench serve BENCH.toml --prologix HOST:PORT [--ar488] [--once] [--connections N]\n"
    "       orvane-bench serve BENCH.toml --prologix-pty [--ar488]\n"
    "       orvane-bench --version\n"
    "  from-trace  makes a bench file for the simulator from a recorded session\n"
    "              (the JSON Lines file of ORVANE_CAPTURE_FILE or ORVANE_SIM_TRACE);\n"
    "              without -o the bench goes to standard output\n"
    "  check       lists every fault of a bench file as file:line: reason;\n"
    "              with --faults, of the fault file too, over that bench (or the default bench)\n"
    "  serve       serves the bench's gpib0 instruments as a Prologix GPIB-ETHERNET adapter\n"
    "              (an AR488 with --ar488) on HOST:PORT (port 0: a free one); ends on Ctrl-C,\n"
    "              or after one connection (--once) or N (--connections N);\n"
    "              --prologix-pty: on a pseudo-terminal, as a GPIB-USB adapter's serial port (Linux)\n";

// Returns the exit code so that a caller can print the problem and leave in one statement. An
// empty problem prints the usage text alone.
int usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) err << "orvane-bench: " << problem << "\n";
  err << kUsage;
  return kUsageError;
}

// Adds a plain "s" for every number but 1: "1 fault", "2 faults", "0 faults".
std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// The faults of one checked file, or that it is ok; its warnings either way.
bool report(const std::string& path, const std::vector<sim::BenchFault>& faults,
            const std::vector<sim::BenchFault>& warnings, std::ostream& out, std::ostream& err) {
  for (const sim::BenchFault& fault : faults) err << sim::formatBenchFault(fault) << "\n";
  for (const sim::BenchFault& warning : warnings) err << sim::formatBenchFault(warning) << "\n";
  if (!faults.empty()) {
    err << path << ": " << counted(faults.size(), "fault") << "\n";
    return false;
  }
  // With two warnings the line reads "bench.toml: ok, 2 warnings"; warnings alone do not make a
  // file fail.
  out << path << ": ok" << (warnings.empty() ? "" : ", " + counted(warnings.size(), "warning")) << "\n";
  return true;
}

int check(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string benchPath, faultPath;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--faults") {
      // The bounds test must come before the `++i` below, which takes the next word as the path
      // whatever it looks like.
      if (i + 1 >= arguments.size() || !faultPath.empty()) return usage(err, "--faults needs one fault file");
      faultPath = arguments[++i];
    } else if (benchPath.empty()) {
      benchPath = arguments[i];
    } else {
      return usage(err, "check takes one bench file");
    }
  }
  // Either file is enough by itself; only a command line with neither is refused.
  if (benchPath.empty() && faultPath.empty()) return usage(err, "check takes one bench file");
  bool ok = true;
  std::vector<sim::BenchFault> warnings;
  if (!benchPath.empty()) {
    const std::vector<sim::BenchFault> faults = sim::checkBenchFile(benchPath, &warnings);
    ok = report(benchPath, faults, warnings, out, err);
  }
  if (!faultPath.empty()) {
    // The vector is shared by both checks, so it is emptied to keep the bench's warnings from
    // being reported again under the fault file.
    warnings.clear();
    const std::vector<sim::BenchFault> faults = sim::checkFaultFile(faultPath, benchPath, &warnings);
    // `report` stands left of `&&` so that it still prints when the bench has already failed;
    // swapped, the fault file's faults would go unlisted.
    ok = report(faultPath, faults, warnings, out, err) && ok;
  }
  return ok ? kDone : kFaulty;
}

int fromTrace(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string recordingPath, benchPath;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "-o") {
      if (i + 1 >= arguments.size()) return usage(err, "-o needs the bench file to write");
      benchPath = arguments[++i];
    } else if (recordingPath.empty() && !(arguments[i].size() > 1 && arguments[i][0] == '-')) {
      // A lone "-" gets here as an ordinary file name, since the test above rejects only longer
      // words that start with a dash.
      recordingPath = arguments[i];
    } else {
      return usage(err, "from-trace takes one recording and -o BENCH.toml");
    }
  }
  if (recordingPath.empty()) return usage(err, "from-trace needs the recording (a .jsonl file)");
  std::ifstream recording(recordingPath, std::ios::binary);
  if (!recording) {
    err << "orvane-bench: cannot read the recording " << recordingPath << "\n";
    return kFaulty;
  }
  const Conversion conversion = benchFromRecording(recording, recordingPath);
  for (const std::string& problem : conversion.problems) err << problem << "\n";
  if (!conversion.problems.empty()) {
    err << "orvane-bench: no bench made\n";
    return kFaulty;
  }
  if (benchPath.empty()) {
    out << conversion.bench;
    return kDone;
  }
  // Opened only once the conversion has succeeded, because opening truncates: a recording with
  // problems leaves an existing bench file as it was.
  std::ofstream bench(benchPath, std::ios::binary);
  bench << conversion.bench;
  // Closing flushes the buffered text, so the test below catches a late write error, such as a
  // full disk, as well as a failed open.
  bench.close();
  if (!bench) {
    err << "orvane-bench: cannot write " << benchPath << "\n";
    return kFaulty;
  }
  return kDone;
}

}  // namespace

int runBenchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // Must come before `arguments[0]` is read, which needs at least one word.
  if (arguments.empty()) return usage(err, "");
  const std::string& command = arguments[0];
  // Help that was asked for is a success and goes to `out`, unlike the same text printed by
  // `usage`.
  if (command == "-h" || command == "--help") {
    out << kUsage;
    return kDone;
  }
  if (command == "check") return check(arguments, out, err);
  if (command == "from-trace") return fromTrace(arguments, out, err);
  if (command == "serve") return serveCommand(arguments, out, err);
  return usage(err, "unknown command '" + command + "'");
}

}  // namespace orvane::benchtool
