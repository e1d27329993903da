/*
 * Runs the bench and fault loaders just for their error lists and returns these as faults ordered
 * by line.
 */
#include "simdriver/bench/bench_check.h"

#include <algorithm>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {

namespace {
std::vector<BenchFault> byLine(std::vector<BenchError> errors) {
  std::vector<BenchFault> faults;
  for (BenchError& error : errors) faults.push_back({std::move(error.file), error.line, std::move(error.reason)});
  // Stable, so faults on one line keep the order they were found in; those without a line (0) come
  // first.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const BenchFault& a, const BenchFault& b) { return a.line < b.line; });
  return faults;
}
}  // namespace

std::vector<BenchFault> checkBenchFile(const std::string& path) {
  std::vector<BenchError> errors;
  loadBenchFile(path, &errors);
  return byLine(std::move(errors));
}

std::vector<BenchFault> checkFaultFile(const std::string& faultPath, const std::string& benchPath) {
  // Errors of the bench itself are dropped: the check is about the fault file, and the bench only
  // supplies the instrument names.
  std::vector<BenchError> ignored;
  const Bench bench = benchPath.empty() ? defaultBench() : loadBenchFile(benchPath, &ignored);
  std::vector<BenchError> errors;
  loadFaultFile(faultPath, instrumentNames(bench), &errors);
  return byLine(std::move(errors));
}

std::string formatBenchFault(const BenchFault& fault) {
  return benchErrorText({fault.file, fault.line, fault.message});
}

}  // namespace orvane::sim
