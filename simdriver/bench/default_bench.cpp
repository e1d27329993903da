/*
 * Loads the bench from text built into the program, its length taken with sizeof, not a
 * terminator.
 */
#include "default_bench_text.h"
#include "simdriver/bench/instrument.h"

namespace orvane::sim {

Bench defaultBench() {
  std::string text(reinterpret_cast<const char*>(defaultBenchText), sizeof defaultBenchText);
  std::optional<BenchError> error;
  return loadBench(text, "(default bench)", &error);
}

}  // namespace orvane::sim
