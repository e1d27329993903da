#include <dlfcn.h>

#include "abi/driver_entries.h"
#include "host/platform/host_platform.h"

namespace orvane::host {

void useBinaryOutput() {}

bool addDriverFolder(const std::string& folder, std::string* error) {
  // The search path is fixed when the process starts; loading the driver now
  // by its path makes the module's later lookup by name find this one.
  const std::string path = folder + "/" + abi::kDriverLibraryName;
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load " + path + (reason != nullptr ? std::string(": ") + reason : std::string());
    return false;
  }
  return true;
}

const char* moduleFileName() { return "Orvane.so"; }

}  // namespace orvane::host
