#include <dlfcn.h>
#include <unistd.h>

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

std::string executableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string full(path, static_cast<std::size_t>(length));
  const auto slash = full.find_last_of('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

}  // namespace orvane::host
