/*
 * Runs the loader over a bench file or a fault file and turns what it reports into records ordered
 * by line. Warnings are looked for only when the loader reported no error, since a bench with
 * errors has no instruments to compare with. Each fault's `on` header is then put to the
 * instruments it concerns, and one that none of them handles becomes a warning. With errors the
 * caller's warnings vector stays as it was; otherwise it is replaced.
 */
#include "simdriver/bench/bench_check.h"

#include <algorithm>

#include "simdriver/bench/bench_reading.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bench/scpi_header.h"

namespace orvane::sim {

namespace {

std::vector<BenchFault> byLine(std::vector<BenchFault> faults) {
  // The sort is stable, so faults of one line keep the order in which they were found.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const BenchFault& a, const BenchFault& b) { return a.line < b.line; });
  return faults;
}

// Takes the loader's errors by value and moves their strings out; `warning` keeps its default
// false.
std::vector<BenchFault> byLine(std::vector<BenchError> errors) {
  std::vector<BenchFault> faults;
  for (BenchError& error : errors) faults.push_back({std::move(error.file), error.line, std::move(error.reason)});
  return byLine(std::move(faults));
}

using bench_reading::lower;

// Faults whose `on` no unit the instrument (or, for a board's, any
// instrument of the board) takes can match: they never take effect.
void warnOfDormantFaults(const Bench& bench, const std::vector<FaultTable>& faults, std::vector<BenchFault>* warnings) {
  for (const FaultTable& fault : faults) {
    // A fault without `on` is not tied to a header, so there is nothing to match.
    if (fault.on.empty()) continue;
    const std::optional<ScpiHeader> on = ScpiHeader::parse(fault.on, nullptr);
    if (!on) continue;  // the loader reports it
    const std::string board = "gpib" + std::to_string(fault.board);
    bool reached = false;
    for (const std::unique_ptr<Instrument>& instrument : bench.instruments) {
      const InstrumentConfig& config = instrument->config();
      // A board's fault concerns the instruments on that board: board 0 is compared as "gpib0".
      // Others go by instrument name, ignoring case.
      const bool concerned =
          isBoardFault(fault.kind) ? lower(config.board) == board : lower(config.name) == lower(fault.instrument);
      reached = reached || (concerned && instrument->handlesHeader(*on));
    }
    if (reached) continue;
    const std::string whose =
        isBoardFault(fault.kind) ? "any instrument on " + board : "instrument " + fault.instrument;
    warnings->push_back({fault.file, fault.line,
                         "on = \"" + fault.on +
                             "\" matches no dialogue, property, reading, block or common command of " + whose +
                             ": the fault never takes effect",
                         true});
  }
}

}  // namespace

std::vector<BenchFault> checkBenchFile(const std::string& path, std::vector<BenchFault>* warnings) {
  std::vector<BenchError> errors;
  const Bench bench = loadBenchFile(path, &errors);
  if (errors.empty() && warnings != nullptr) {
    std::vector<BenchFault> found;
    if (bench.instruments.empty()) found.push_back({path, 0, "the bench has no instruments", true});
    warnOfDormantFaults(bench, bench.faults, &found);
    *warnings = byLine(std::move(found));
  }
  return byLine(std::move(errors));
}

std::vector<BenchFault> checkFaultFile(const std::string& faultPath, const std::string& benchPath,
                                       std::vector<BenchFault>* warnings) {
  std::vector<BenchError> ignored;
  const Bench bench = benchPath.empty() ? defaultBench() : loadBenchFile(benchPath, &ignored);
  std::vector<BenchError> errors;
  const std::vector<FaultTable> faults = loadFaultFile(faultPath, instrumentNames(bench), &errors);
  if (errors.empty() && warnings != nullptr) {
    std::vector<BenchFault> found;
    warnOfDormantFaults(bench, faults, &found);
    *warnings = byLine(std::move(found));
  }
  return byLine(std::move(errors));
}

std::string formatBenchFault(const BenchFault& fault) {
  // The prefix goes into the reason, so it lands after the position: "a.toml:12: warning: ...".
  return benchErrorText({fault.file, fault.line, (fault.warning ? "warning: " : "") + fault.message});
}

}  // namespace orvane::sim
