// The process-wide mirror of the driver's status variables.
#pragma once

#include <cstdint>

#include "abi/calling_conventions.h"
#include "abi/gpib_codes.h"

namespace orvane::driver {

struct DriverStatus {
  std::int32_t ibsta = 0;
  std::int32_t iberr = 0;
  std::int32_t ibcnt = 0;  // always equal to ibcntl
  std::int32_t ibcntl = 0;
};

namespace detail {
extern ORVANE_INTERNAL DriverStatus statusRecord;
}  // namespace detail

// One record for the whole process, shared by every instance of the class.
// Plain data, so that every handler and getter reads it inline.
inline DriverStatus& driverStatus() { return detail::statusRecord; }

inline constexpr std::int32_t kErrBit = gpib::ERR;
inline constexpr std::int32_t kSystemError = gpib::EDVR;

// Whether the count of the last call is one of bytes transferred (gpib::countsBytesTransferred).
inline bool countsBytesTransferred(const DriverStatus& status) {
  return gpib::countsBytesTransferred(status.ibsta, status.iberr);
}

// What a handler reports when it cannot obtain a resource of its own (a host
// string, a work buffer): ERR added to the driver's bits, iberr EDVR.
inline void recordHandlerFailure() {
  driverStatus().ibsta |= kErrBit;
  driverStatus().iberr = kSystemError;
}

}  // namespace orvane::driver
