// The stand-in host's services as a target hands them to the module: the
// same, except that REALBuildString answers null for a string larger than
// the target allows (the host itself holds none beyond 64 MB), or when the
// target says so, as a host out of memory does; and memoryBlockGetPtr may
// give no data address.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "abi/host_records.h"
#include "host/runtime/host_runtime.h"

namespace orvane::fuzz {

struct HostFaults {
  std::int32_t largestString = std::numeric_limits<std::int32_t>::max();  // beyond this, null
  int failedBuilds = 0;  // REALBuildString answers null this many more times
  bool noBlockData = false;
};

inline HostFaults& hostFaults() {
  static HostFaults faults;
  return faults;
}

namespace detail {
inline abi::BuildStringService realBuild = nullptr;
inline abi::MemoryBlockPointerService realBlockPointer = nullptr;

inline abi::HostString ORVANE_HOST_CALL buildString(const char* text, std::int32_t length) {
  HostFaults& faults = hostFaults();
  if (faults.failedBuilds > 0) {
    --faults.failedBuilds;
    return nullptr;
  }
  if (length > faults.largestString) return nullptr;
  return realBuild(text, length);
}

inline void* ORVANE_HOST_CALL blockPointer(abi::HostObject block) {
  return hostFaults().noBlockData ? nullptr : realBlockPointer(block);
}
}  // namespace detail

// The resolver to hand REALPluginMain.
inline void* ORVANE_HOST_CALL resolveLimited(const char* name) {
  void* real = host::HostRuntime::instance().resolver()(name);
  if (real == nullptr || name == nullptr) return real;
  if (std::strcmp(name, "REALBuildString") == 0) {
    detail::realBuild = reinterpret_cast<abi::BuildStringService>(real);
    return reinterpret_cast<void*>(&detail::buildString);
  }
  if (std::strcmp(name, "memoryBlockGetPtr") == 0) {
    detail::realBlockPointer = reinterpret_cast<abi::MemoryBlockPointerService>(real);
    return reinterpret_cast<void*>(&detail::blockPointer);
  }
  return real;
}

}  // namespace orvane::fuzz
