// Stands in for the bench library while it is not built: every bench is empty.
#include "simdriver/bench/instrument.h"

namespace orvane::sim {

Bench loadBench(const std::string&, const std::string& fileName, std::optional<BenchError>* error) {
  if (error != nullptr) *error = BenchError{fileName, 0, "bench files are not supported by this build"};
  return Bench{fileName, {}};
}

Bench loadBenchFile(const std::string& path, std::optional<BenchError>* error) { return loadBench("", path, error); }

Bench defaultBench() { return Bench{"(default bench)", {}}; }

}  // namespace orvane::sim
