/*
 * Loads a plugin module through the platform layer and finds its main entry, returning the pair
 * only when both steps succeed. On success the library stays loaded and its handle passes to the
 * caller in LoadedModule.
 */
#include "platform/library_loader.h"
#include "host/runtime/host_runtime.h"

namespace orvane::host {

std::optional<LoadedModule> loadModule(const std::string& path, std::string* error) {
  LoadedModule module;
  module.library = platform::loadLibraryFile(path.c_str());
  if (module.library == nullptr) {
    if (error != nullptr)
      *error = "cannot load the module " + path + " (system error " + std::to_string(platform::lastSystemError()) +
               "): " + platform::lastLoaderMessage();
    return std::nullopt;
  }
  module.main = reinterpret_cast<abi::PluginMainEntry>(platform::findExport(module.library, abi::kPluginMainName));
  if (module.main == nullptr) {
    if (error != nullptr) *error = "the module " + path + " does not export " + abi::kPluginMainName;
    // A nullopt result carries no handle, so the library must be released here.
    platform::releaseLibrary(module.library);
    return std::nullopt;
  }
  return module;
}

}  // namespace orvane::host
