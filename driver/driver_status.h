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

// Whether the count of a read is a count of bytes the driver transferred.
// A read without ERR counts what it read, and one that ends with EABO (its
// time limit ran out, or ibstop stopped it) counts what arrived before. Every
// other error rejects the call before a byte moves: the driver need not set
// the count then (after EDVR and EFSO it holds a system error code), so it is
// whatever an earlier call left there.
inline bool countsBytesTransferred(const DriverStatus& status) {
  return (status.ibsta & kErrBit) == 0 || status.iberr == gpib::EABO;
}

// What a handler reports when it cannot obtain a resource of its own (a host
// string, a work buffer): ERR added to the driver's bits, iberr EDVR.
inline void recordHandlerFailure() {
  driverStatus().ibsta |= kErrBit;
  driverStatus().iberr = kSystemError;
}

}  // namespace orvane::driver
