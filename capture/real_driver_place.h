// Where the capture driver looks for the real GPIB-32.DLL it passes calls on
// to: ORVANE_CAPTURE_DRIVER, else the system folder's. The host names the
// same place when the capture driver found nothing there.
#pragma once

#include <cstdlib>
#include <string>

#include "abi/driver_entries.h"
#include "platform/library_loader.h"

namespace orvane::capture {

struct RealDriverPlace {
  std::string path;
  std::string source;  // " (ORVANE_CAPTURE_DRIVER)" or " (the system folder's)"
};

inline RealDriverPlace realDriverPlace() {
  const char* chosen = std::getenv("ORVANE_CAPTURE_DRIVER");
  if (chosen != nullptr && *chosen != '\0') return {chosen, " (ORVANE_CAPTURE_DRIVER)"};
  return {platform::systemLibraryFolder() + abi::kDriverLibraryName, " (the system folder's)"};
}

}  // namespace orvane::capture
