// The check of a bench file that orvane-bench and orvane-host both run:
// every fault of the file, each with its file and line, and the warnings of
// what loads but cannot work as meant (a [[fault]] that can never take
// effect, a bench without instruments).
#pragma once

#include <string>
#include <vector>

namespace orvane::sim {

struct BenchFault {
  std::string file;
  int line = 0;  // 0 when the fault has no line (an unreadable file)
  std::string message;
  bool warning = false;  // loads all the same
};

// Empty when the simulator would load the file as it is. Ordered by line.
// The warnings, when the file loads, go to `warnings`.
std::vector<BenchFault> checkBenchFile(const std::string& path, std::vector<BenchFault>* warnings = nullptr);

// Every fault of a fault file ([[fault]] tables only) applied over the bench
// at `benchPath`, or over the default bench when it is empty.
std::vector<BenchFault> checkFaultFile(const std::string& faultPath, const std::string& benchPath,
                                       std::vector<BenchFault>* warnings = nullptr);

// "file:line: message", or "file: message" without a line; "warning: "
// before the message of a warning.
std::string formatBenchFault(const BenchFault& fault);

}  // namespace orvane::sim
