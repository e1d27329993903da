/*
 * Lets scripts read time from the simulated bus. useSimulatorClock installs a reading function,
 * whose first call looks up two entries of the driver library. Without both of them, readings come
 * from the host's clock.
 */
#include "host/script/simulator_controls.h"

#include <cstdint>

#include "abi/calling_conventions.h"
#include "abi/driver_entries.h"
#include "host/script/builtins.h"
#include "platform/library_loader.h"

namespace orvane::script {
namespace {

using Now = std::int64_t(ORVANE_DRIVER_CALL*)();
using Advance = void(ORVANE_DRIVER_CALL*)(std::int64_t);
Now busNow = nullptr;
Advance busAdvance = nullptr;

bool findBusClock() {
  void* now = simulatorControl("simControlNow");
  void* advance = now != nullptr ? simulatorControl("simControlAdvance") : nullptr;
  if (advance == nullptr) return false;
  busNow = reinterpret_cast<Now>(now);
  busAdvance = reinterpret_cast<Advance>(advance);
  return true;
}

// Found at the first reading: a script that never reads the clock loads no driver for it.
std::int64_t simulatedMicroseconds() {
  static const bool found = findBusClock();
  if (!found) return hostMicroseconds();
  // Time moves on with each reading, so a loop that polls the clock sees it pass.
  busAdvance(kMicrosecondsPerReading);
  return busNow();
}

}  // namespace

void* simulatorControl(const char* name) {
  const platform::LibraryHandle driver = platform::loadSystemLibrary(abi::kDriverLibraryName);
  if (driver == nullptr) return nullptr;
  void* entry = platform::findExport(driver, name);
  // The library is let go only when the entry is missing; a returned pointer needs it to stay
  // loaded.
  if (entry == nullptr) platform::releaseLibrary(driver);
  return entry;
}

void useSimulatorClock() { useClock(ScriptClock{&simulatedMicroseconds}); }

}  // namespace orvane::script
