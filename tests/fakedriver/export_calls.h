// Calls any entry of a loaded GPIB-32.DLL by its export, with words, for
// tables over the entry list that go through a library as a program does.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "abi/driver_entries.h"

namespace orvane::fake {

namespace detail {

// The argument types as the entry list names them.
using abi::DriverAddressList, abi::DriverBuffer, abi::DriverInt, abi::DriverOut16, abi::DriverOut32, abi::DriverOut8,
    abi::DriverResultList, abi::DriverText, abi::DriverWord;

template <class T>
T exportArgument(std::intptr_t word) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(word);
  else return static_cast<T>(word);
}

template <abi::EntryForm F, class... A, std::size_t... I>
void callWith(void* address, const std::intptr_t* words, std::index_sequence<I...>) {
  const auto function = reinterpret_cast<abi::DriverFunction<abi::FormResultT<F>, A...>>(address);
  function(exportArgument<A>(words[I])...);
}

template <abi::EntryForm F, class... A>
void callExport(void* address, const std::intptr_t* words) {
  callWith<F, A...>(address, words, std::index_sequence_for<A...>{});
}

using ExportCaller = void (*)(void* address, const std::intptr_t* words);

inline constexpr ExportCaller kExportCallers[] = {
#define ORVANE_FAKE_EXPORT_CALLER(name, form, ...)                               \
  [](void* address, const std::intptr_t* words) {                                \
    callExport<abi::EntryForm::form __VA_OPT__(, ) __VA_ARGS__>(address, words); \
  },
    ORVANE_DRIVER_ENTRIES(ORVANE_FAKE_EXPORT_CALLER)
#undef ORVANE_FAKE_EXPORT_CALLER
};

}  // namespace detail

// Calls the entry at `address` (the export of `id`) with one word per argument.
inline void callExport(abi::EntryId id, void* address, const std::intptr_t* words) {
  detail::kExportCallers[static_cast<std::size_t>(id)](address, words);
}

}  // namespace orvane::fake
