#include "iotrace/entry_names.h"

#include <array>
#include <cstdint>

namespace orvane::iotrace {
namespace {

// The driver's entries by a hash of their names (FNV-1a), as every text line
// and every line read back looks its entry up: a slot holds an entry's index
// plus one, each entry in the slot of its hash or the first free one after it.
constexpr std::uint32_t nameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

constexpr std::size_t kEntrySlots = 256;
static_assert(abi::kDriverEntryCount <= kEntrySlots / 2, "the slots stay at most half full: lookups are short");

constexpr auto kEntryNames = [] {
  std::array<std::string_view, abi::kDriverEntryCount> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = abi::kDriverEntries[i].name;
  return names;
}();

constexpr auto kEntrySlotTable = [] {
  std::array<std::uint8_t, kEntrySlots> slots{};
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    std::size_t slot = nameHash(kEntryNames[i]) % kEntrySlots;
    while (slots[slot] != 0) slot = (slot + 1) % kEntrySlots;
    slots[slot] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}();

}  // namespace

std::optional<std::size_t> entryIndex(std::string_view name) {
  for (std::size_t slot = nameHash(name) % kEntrySlots; kEntrySlotTable[slot] != 0; slot = (slot + 1) % kEntrySlots) {
    const std::size_t index = kEntrySlotTable[slot] - 1u;
    if (kEntryNames[index] == name) return index;
  }
  return std::nullopt;
}

std::optional<abi::EntryForm> formOf(std::string_view entry) {
  if (const std::optional<std::size_t> index = entryIndex(entry)) return abi::kDriverEntries[*index].form;
  return std::nullopt;
}

}  // namespace orvane::iotrace
