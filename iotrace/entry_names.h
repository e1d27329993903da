// The driver's entries found by their names, as every line read back and every
// text line looks its entry up.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "abi/driver_entries.h"

namespace orvane::iotrace {

// The index of the entry of that name in abi::kDriverEntries.
std::optional<std::size_t> entryIndex(std::string_view name);
// The form of the entry of that name.
std::optional<abi::EntryForm> formOf(std::string_view entry);

}  // namespace orvane::iotrace
