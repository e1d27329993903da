/*
 * Loads the driver library on the first entry lookup and keeps its handle for later ones. The
 * handle and the status variable addresses are stored only once all three variables are found.
 * Every failed lookup records the load-failure status and yields null.
 */
#include "driver/driver_binding.h"

#include "abi/invariant.h"
#include "platform/library_loader.h"

namespace orvane::driver {

namespace detail {
// Zero before any code runs: no slot filled, no library, nothing reached.
constinit BindingState bindingState = {};
constinit DriverStatus statusRecord = {};
}  // namespace detail

namespace {

platform::LibraryHandle driverLibrary = nullptr;

bool loadDriverLibrary() {
  ORVANE_INVARIANT(driverLibrary == nullptr);  // loaded once, and kept
  platform::LibraryHandle library = platform::loadSystemLibrary(abi::kDriverLibraryName);
  if (library == nullptr) {
    recordLoadFailure(platform::lastSystemError());
    return false;
  }
  // copyDriverStatus reads the addresses by index, so this order must stay user_ibsta, user_iberr,
  // user_ibcntl.
  static constexpr const char* kVariableNames[] = {
#define ORVANE_VARIABLE_NAME(name) #name,
      ORVANE_DRIVER_STATUS_VARIABLES(ORVANE_VARIABLE_NAME)
#undef ORVANE_VARIABLE_NAME
  };
  volatile std::int32_t* found[3] = {};
  bool complete = true;
  for (int i = 0; i < 3; ++i) {
    found[i] = static_cast<volatile std::int32_t*>(platform::findExport(library, kVariableNames[i]));
    complete = complete && found[i] != nullptr;
  }
  if (!complete) {
    // The lookup's error, before the release can set another.
    const std::uint32_t lookupError = platform::lastSystemError();
    platform::releaseLibrary(library);
    recordLoadFailure(lookupError);
    return false;
  }
  // Stored only after the check, so a failed load leaves no pointer into a released library.
  for (int i = 0; i < 3; ++i) detail::bindingState.statusVariables[i] = found[i];
  driverLibrary = library;
  return true;
}

}  // namespace

void* resolveDriverEntry(const char* entryName) {
  // A failed load leaves the handle null, so the next lookup tries again.
  if (driverLibrary == nullptr && !loadDriverLibrary()) return nullptr;
  void* entry = platform::findExport(driverLibrary, entryName);
  if (entry == nullptr) recordLoadFailure(platform::lastSystemError());
  return entry;
}

void recordLoadFailure(std::uint32_t systemError) {
  DriverStatus& status = driverStatus();
  // Assigned, not OR-ed as in recordHandlerFailure, so bits from an earlier call are dropped.
  status.ibsta = kErrBit;
  status.iberr = kSystemError;
  status.ibcnt = static_cast<std::int32_t>(systemError);
  status.ibcntl = static_cast<std::int32_t>(systemError);
}

}  // namespace orvane::driver
