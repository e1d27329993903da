// The real GPIB-32.DLL behind the capture driver: loaded on first use by
// full path (the system folder's, or ORVANE_CAPTURE_DRIVER), never the
// capture driver itself, never from the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "abi/driver_entries.h"

namespace orvane::capture {

struct RealStatus {
  const std::int32_t* ibsta = nullptr;
  const std::int32_t* iberr = nullptr;
  const std::int32_t* ibcnt = nullptr;  // may be missing; ibcntl then stands in
  const std::int32_t* ibcntl = nullptr;
};

// The entry's address in the real driver, or null with the system's error
// code in `error` (the library or the entry is missing). `self` is an
// address inside the capture driver, so that it never loads itself.
void* realEntry(abi::EntryId entry, const void* self, std::uint32_t* error) noexcept;

// The real driver's status variables; valid once realEntry has given an entry.
const RealStatus& realStatus();
inline bool complete(const RealStatus& status) {
  return status.ibsta != nullptr && status.iberr != nullptr && status.ibcnt != nullptr && status.ibcntl != nullptr;
}

}  // namespace orvane::capture
