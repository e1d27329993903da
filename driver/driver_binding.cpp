#include "driver/driver_binding.h"

#include "platform/library_loader.h"

namespace orvane::driver {
namespace {

struct Binding {
  platform::LibraryHandle library = nullptr;
  // user_ibsta, user_iberr, user_ibcntl, in that order.
  volatile std::int32_t* statusVariables[3] = {};
  void* entrySlots[abi::kDriverEntryCount] = {};
  bool lastReached = false;
};

Binding& binding() {
  static Binding state;
  return state;
}

bool loadDriverLibrary() {
  Binding& state = binding();
  platform::LibraryHandle library = platform::loadSystemLibrary(abi::kDriverLibraryName);
  if (library == nullptr) {
    recordLoadFailure(platform::lastSystemError());
    return false;
  }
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
    platform::releaseLibrary(library);
    recordLoadFailure(platform::lastSystemError());
    return false;
  }
  for (int i = 0; i < 3; ++i) state.statusVariables[i] = found[i];
  state.library = library;
  return true;
}

}  // namespace

DriverStatus& driverStatus() {
  static DriverStatus status;
  return status;
}

void* resolveDriverEntry(const char* entryName) {
  Binding& state = binding();
  if (state.library == nullptr && !loadDriverLibrary()) return nullptr;
  void* entry = platform::findExport(state.library, entryName);
  if (entry == nullptr) recordLoadFailure(platform::lastSystemError());
  return entry;
}

void copyDriverStatus() {
  Binding& state = binding();
  DriverStatus& status = driverStatus();
  status.ibsta = *state.statusVariables[0];
  status.iberr = *state.statusVariables[1];
  const std::int32_t count = *state.statusVariables[2];
  status.ibcnt = count;
  status.ibcntl = count;
}

void recordLoadFailure(std::uint32_t systemError) {
  DriverStatus& status = driverStatus();
  status.ibsta = kErrBit;
  status.iberr = kSystemError;
  status.ibcnt = static_cast<std::int32_t>(systemError);
  status.ibcntl = static_cast<std::int32_t>(systemError);
}

bool lastOperationReachedDriver() { return binding().lastReached; }

namespace detail {
void*& entrySlot(abi::EntryId id) { return binding().entrySlots[static_cast<std::size_t>(id)]; }
void noteDriverReached(bool reached) { binding().lastReached = reached; }
}  // namespace detail

}  // namespace orvane::driver
