// The notes of faults taking effect in the simulated driver, for the call
// reports: the simulated GPIB-32.DLL tells a listener, and the report of
// each call shows the notes that came while it ran.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "abi/calling_conventions.h"

namespace orvane::script {

class FaultNotes {
 public:
  // Listens to the driver the module finds by name, when it is the simulated
  // one; false otherwise (the real driver, the capture driver, none).
  bool listen();
  // The notes since the last take.
  std::vector<std::string> take();
  // At the end of a run: a note for each fault of the simulated driver that
  // never took effect (none from another driver).
  static std::vector<std::string> dormant();

 private:
  static void ORVANE_DRIVER_CALL received(const char* note, void* context);
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

}  // namespace orvane::script
