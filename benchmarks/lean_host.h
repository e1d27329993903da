// A host as lean as the real one is on the paths measured here: a string is
// one record holding its bytes, released when its last reference goes, and
// short strings' records are reused as a runtime's string allocator does. The module is loaded from a path and
// registers its class through this host's resolver; the class is then read as the stand-in host reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/driver_entries.h"
#include "abi/host_records.h"
#include "host/runtime/host_runtime.h"

namespace orvane::benchmark {

abi::HostString ORVANE_HOST_CALL leanBuildString(const char* text, std::int32_t length);
void ORVANE_HOST_CALL leanUnlockString(abi::HostString string);
std::string_view leanBytes(abi::HostString string);

// Puts `folder` on the module's search for GPIB-32.DLL, as a host shipping
// the driver beside itself would. Exits the program on failure.
void useDriverFolder(const std::string& folder);

// Loads the module, runs its REALPluginMain with this host's resolver and
// reads the class it registered. Exits the program on failure.
host::RegisteredClass loadModuleClass(const std::string& modulePath);

// A handler of the class by name; exits the program when there is none.
abi::HandlerAddress methodHandler(const host::RegisteredClass& definition, std::string_view name);
abi::HandlerAddress propertyGetter(const host::RegisteredClass& definition, std::string_view name);

// An export of an already loaded library; exits the program when missing.
void* requiredExport(void* library, const char* name);

// The value of `--name VALUE` on the command line, or `fallback`.
std::string option(int argc, char** argv, const char* name, const std::string& fallback);

}  // namespace orvane::benchmark
