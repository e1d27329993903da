// Hints a newcomer needs when the driver is not the one they meant: said once,
// on standard error, and never in the way of what the script prints.
#pragma once

#include <ostream>
#include <string>

#include "host/script/interpreter.h"

namespace orvane::host {

// Watches the first call of a class method: when it could not load
// GPIB-32.DLL, says so once and how to use the simulated driver; then hands
// the watching on to `next` (the call report, or nobody).
class MissingDriverHint : public script::CallObserver {
 public:
  MissingDriverHint(script::Interpreter& interpreter, std::ostream& errors, script::CallObserver* next)
      : interpreter_(interpreter), errors_(errors), next_(next) {}
  void afterCall(const script::CallRecord& call) override;

 private:
  script::Interpreter& interpreter_;
  std::ostream& errors_;
  script::CallObserver* next_;
};

// Why `--bench` would have no effect: no GPIB-32.DLL is found, or the one
// found is not the simulated driver (nor the capture driver, which may pass
// calls on to it). "" when the bench is read.
std::string benchWithoutSimulator();

}  // namespace orvane::host
