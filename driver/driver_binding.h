// DriverBinding: GPIB-32.DLL loaded on first need, one lazily resolved
// operation per driver entry, and the status copy after every call.
#pragma once

#include <cstdint>

#include "abi/driver_entries.h"
#include "abi/invariant.h"
#include "driver/driver_status.h"

namespace orvane::driver {

// The entry's address, loading the library first if needed; null (with the
// load-failure status recorded) when the library or the entry is missing.
void* resolveDriverEntry(const char* entryName);

// ibsta ERR alone, iberr 0, both counts the system error code.
void recordLoadFailure(std::uint32_t systemError);

namespace detail {
// What every operation touches, as plain data so that it does so inline:
// one slot per entry, and where the driver keeps user_ibsta, user_iberr,
// user_ibcntl (in that order).
struct BindingState {
  void* entrySlots[abi::kDriverEntryCount];
  volatile std::int32_t* statusVariables[3];
};
extern ORVANE_INTERNAL BindingState bindingState;

// An entry slot is filled only from a library whose three variables were all found.
inline bool statusVariablesFound() {
  volatile std::int32_t* const* variables = bindingState.statusVariables;
  return variables[0] != nullptr && variables[1] != nullptr && variables[2] != nullptr;
}
}  // namespace detail

// ibsta, iberr and both counts from user_ibsta, user_iberr, user_ibcntl.
inline void copyDriverStatus() {
  ORVANE_INVARIANT(detail::statusVariablesFound());
  volatile std::int32_t* const* variables = detail::bindingState.statusVariables;
  DriverStatus& status = driverStatus();
  status.ibsta = *variables[0];
  status.iberr = *variables[1];
  const std::int32_t count = *variables[2];
  status.ibcnt = count;
  status.ibcntl = count;
}

// Whether the entry has been found. An operation calls its entry exactly when
// it finds it, so after an operation this tells whether the call reached the
// driver (false when the library or the entry could not be obtained).
inline bool entryFound(abi::EntryId id) {
  return detail::bindingState.entrySlots[static_cast<std::size_t>(id)] != nullptr;
}

inline constexpr std::int32_t kPerThreadFallback = static_cast<std::int32_t>(0xDDDDDEADu);

// One operation: resolve on first use, call, copy the status (all forms but
// per-thread), return the entry's result or the form's fallback value.
template <abi::EntryId Id, abi::EntryForm Form, class... Args>
struct Operation {
  using Result = abi::FormResultT<Form>;
  using Function = abi::DriverFunction<Result, Args...>;

  static constexpr const char* name() { return abi::entryInfo(Id).name; }

  Result operator()(Args... args) const {
    void*& slot = detail::bindingState.entrySlots[static_cast<std::size_t>(Id)];
    if (slot == nullptr) [[unlikely]] {
      slot = resolveDriverEntry(name());
      ORVANE_INVARIANT(slot == nullptr || detail::statusVariablesFound());
    }
    if (slot == nullptr) [[unlikely]] {
      if constexpr (Form == abi::EntryForm::Status) return driverStatus().ibsta;
      else if constexpr (Form == abi::EntryForm::Descriptor) return -1;
      else if constexpr (Form == abi::EntryForm::PerThread) return kPerThreadFallback;
      else return;
    }
    const auto entry = reinterpret_cast<Function>(slot);
    if constexpr (Form == abi::EntryForm::PerThread) {
      return entry(args...);
    } else if constexpr (Form == abi::EntryForm::NoResult) {
      entry(args...);
      copyDriverStatus();
    } else {
      const Result result = entry(args...);
      copyDriverStatus();
      return result;
    }
  }
};

// driver::ibwrt(ud, text, count) and so on, one object per entry.
#define ORVANE_DECLARE_OPERATION(name, form, ...) \
  inline constexpr Operation<abi::EntryId::name, abi::EntryForm::form __VA_OPT__(, ) __VA_ARGS__> name{};
// The entry list names its argument types without their namespace.
using abi::DriverAddressList, abi::DriverBuffer, abi::DriverInt, abi::DriverOut16, abi::DriverOut32, abi::DriverOut8,
    abi::DriverResultList, abi::DriverText, abi::DriverWord;
ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_OPERATION)
#undef ORVANE_DECLARE_OPERATION

}  // namespace orvane::driver
