// The kind of every argument of every driver entry, read from the type names
// in the one entry list, and which of them a count follows, from the roles
// of abi/entry_roles.h, for the fake driver and the tests that drive it.
#pragma once

#include <array>
#include <utility>
#include <cstddef>
#include <string_view>

#include "abi/driver_entries.h"
#include "abi/entry_roles.h"

namespace orvane::fake {

enum class ArgumentKind { Integer, Word, Text, Buffer, AddressList, ResultList, Out8, Out16, Out32 };

using abi::kMaxArguments;

struct EntryArguments {
  std::array<ArgumentKind, kMaxArguments> kinds{};
  std::size_t count = 0;
  abi::EntryId entry{};

  // Texts and buffers followed by their count take that integer as their length.
  constexpr bool hasCountAfter(std::size_t index) const {
    return index + 1 < count && abi::entryRoles(entry).roles[index + 1] == abi::ArgRole::Count;
  }
};

constexpr ArgumentKind argumentKindNamed(std::string_view name) {
  constexpr std::pair<std::string_view, ArgumentKind> kNames[] = {
      {"DriverInt", ArgumentKind::Integer},
      {"DriverWord", ArgumentKind::Word},
      {"DriverText", ArgumentKind::Text},
      {"DriverBuffer", ArgumentKind::Buffer},
      {"DriverAddressList", ArgumentKind::AddressList},
      {"DriverResultList", ArgumentKind::ResultList},
      {"DriverOut8", ArgumentKind::Out8},
      {"DriverOut16", ArgumentKind::Out16},
      {"DriverOut32", ArgumentKind::Out32},
  };
  for (const auto& [text, kind] : kNames)
    if (text == name) return kind;
  throw "an argument type of the entry list has no kind here";
}

// "DriverInt, DriverText, DriverInt" as the entry list spells it.
constexpr EntryArguments parseEntryArguments(abi::EntryId entry, std::string_view list) {
  EntryArguments arguments;
  arguments.entry = entry;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    arguments.kinds[arguments.count++] = argumentKindNamed(name);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return arguments;
}

inline constexpr EntryArguments kEntryArguments[] = {
#define ORVANE_FAKE_ENTRY_ARGUMENTS(name, form, ...) parseEntryArguments(abi::EntryId::name, #__VA_ARGS__),
    ORVANE_DRIVER_ENTRIES(ORVANE_FAKE_ENTRY_ARGUMENTS)
#undef ORVANE_FAKE_ENTRY_ARGUMENTS
};

constexpr bool argumentCountsAgree() {
  for (std::size_t i = 0; i < abi::kDriverEntryCount; ++i)
    if (kEntryArguments[i].count != abi::kDriverEntries[i].argumentCount) return false;
  return true;
}
static_assert(std::size(kEntryArguments) == abi::kDriverEntryCount && argumentCountsAgree());

constexpr const EntryArguments& entryArguments(std::size_t entry) { return kEntryArguments[entry]; }

}  // namespace orvane::fake
