#include "simdriver/bench/bench_check.h"

#include <algorithm>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {

std::vector<BenchFault> checkBenchFile(const std::string& path) {
  std::vector<BenchError> errors;
  loadBenchFile(path, &errors);
  std::vector<BenchFault> faults;
  for (BenchError& error : errors) faults.push_back({std::move(error.file), error.line, std::move(error.reason)});
  std::stable_sort(faults.begin(), faults.end(), [](const BenchFault& a, const BenchFault& b) { return a.line < b.line; });
  return faults;
}

std::string formatBenchFault(const BenchFault& fault) { return benchErrorText({fault.file, fault.line, fault.message}); }

}  // namespace orvane::sim
