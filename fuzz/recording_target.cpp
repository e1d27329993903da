// Bytes as a recording, through orvane-bench from-trace and orvane-trace
// diff. from-trace gives a bench the simulator loads or problems that name
// the recording, never both; diff finds a recording the same as itself, and
// compares its two halves (split at the first NUL) without a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "benchtool/from_trace.h"
#include "simdriver/bench/instrument.h"
#include "tracetool/trace_diff.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "recording target: %s %s\n", what, detail.c_str());
  std::abort();
}

orvane::tracetool::DiffOutcome diff(const std::string& a, const std::string& b) {
  std::istringstream inA(a), inB(b);
  std::ostringstream out;
  return orvane::tracetool::diffRecordings(inA, "a.jsonl", inB, "b.jsonl", 3, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const orvane::benchtool::Conversion conversion = orvane::benchtool::benchFromRecording(text, "fuzz.jsonl");
  if (conversion.bench.empty() == conversion.problems.empty()) fault("a bench and problems, or neither");
  for (const std::string& problem : conversion.problems) {
    if (problem.rfind("fuzz.jsonl", 0) != 0) fault("a problem that does not name the recording:", problem);
  }
  if (!conversion.bench.empty()) {
    std::vector<orvane::sim::BenchError> errors;
    orvane::sim::loadBench(conversion.bench, "made.toml", &errors);
    if (!errors.empty()) fault("a bench that does not load:", orvane::sim::benchErrorText(errors.front()));
  }

  const orvane::tracetool::DiffOutcome same = diff(text, text);
  if (same.problem.empty() && same.differences != 0) fault("a recording differs from itself");
  if (!same.problem.empty() && same.problem.rfind("a.jsonl:", 0) != 0 && same.problem.rfind("b.jsonl:", 0) != 0)
    fault("a problem without the recording's line:", same.problem);
  const std::size_t split = text.find('\0');
  if (split != std::string::npos) {
    const orvane::tracetool::DiffOutcome halves = diff(text.substr(0, split), text.substr(split + 1));
    if (halves.problem.empty() && halves.differences > halves.calls) fault("more differences than calls");
  }
  return 0;
}
