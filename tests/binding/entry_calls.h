// Calls any of the 89 operations with distinctive words, for tables over the
// whole entry list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "driver/driver_binding.h"
#include "tests/fakedriver/entry_arguments.h"

namespace orvane::test {

using fake::ArgumentKind;
using fake::kMaxArguments;

inline constexpr unsigned char kUntouched = 0xCC;
inline constexpr std::int32_t kBufferCount = 5;
inline constexpr std::size_t kAreaSize = 24;

// What the pointer arguments of one call point at.
struct CallStorage {
  unsigned char areas[kMaxArguments][kAreaSize];
};

struct PreparedCall {
  std::size_t entry = 0;
  std::array<std::intptr_t, kMaxArguments> words{};
  std::size_t wordCount = 0;
};

struct CallOutcome {
  std::optional<std::int32_t> result;  // none for the no-result form
  std::ptrdiff_t stackShift = 0;       // stack pointer after the call minus before
};

inline const char* entryName(std::size_t entry) { return abi::kDriverEntries[entry].name; }

// The name text an entry without a count receives.
inline std::string nameTextFor(std::size_t entry) { return std::string("name-of-") + entryName(entry); }

// Distinct words per entry and position; integers alternate in sign so a
// narrowing or a sign change shows, and counts after texts and buffers are
// small enough for the storage.
inline PreparedCall prepareCall(std::size_t entry, CallStorage& storage) {
  std::memset(&storage, kUntouched, sizeof storage);
  const auto& arguments = fake::entryArguments(entry);
  PreparedCall call;
  call.entry = entry;
  call.wordCount = arguments.count;
  for (std::size_t i = 0; i < arguments.count; ++i) {
    unsigned char* area = storage.areas[i];
    const std::intptr_t distinct = static_cast<std::intptr_t>(0x10000 * (entry + 1) + 0x11 * (i + 1));
    std::intptr_t& word = call.words[i];
    switch (arguments.kinds[i]) {
      case ArgumentKind::Integer:
        word = (i % 2 == 0) ? distinct : -distinct;
        if (i > 0 && (arguments.kinds[i - 1] == ArgumentKind::Text || arguments.kinds[i - 1] == ArgumentKind::Buffer))
          word = kBufferCount;
        break;
      case ArgumentKind::Word: word = (i % 2 == 0) ? -distinct : distinct; break;
      case ArgumentKind::Text:
        if (arguments.hasCountAfter(i)) {
          const unsigned char data[] = {static_cast<unsigned char>('A' + i), 0,         0xFF, 'z',
                                        static_cast<unsigned char>(entry),   kUntouched};
          std::memcpy(area, data, sizeof data);
        } else {
          const std::string text = nameTextFor(entry);
          std::memcpy(area, text.c_str(), text.size() + 1);
        }
        word = reinterpret_cast<std::intptr_t>(area);
        break;
      case ArgumentKind::AddressList: {
        const std::uint16_t list[] = {1, static_cast<std::uint16_t>(entry + 2), 0xFFFF};
        std::memcpy(area, list, sizeof list);
        word = reinterpret_cast<std::intptr_t>(area);
        break;
      }
      default:  // storage the entry fills
        word = reinterpret_cast<std::intptr_t>(area);
        break;
    }
  }
  return call;
}

// The bytes the entry may write through its first filled argument, and which one that is.
struct FilledArgument {
  std::size_t index = 0;
  std::size_t bytes = 0;
};
inline std::optional<FilledArgument> firstFilledArgument(std::size_t entry, std::size_t outLength) {
  const auto& arguments = fake::entryArguments(entry);
  for (std::size_t i = 0; i < arguments.count; ++i) {
    switch (arguments.kinds[i]) {
      case ArgumentKind::Out8: return FilledArgument{i, std::min<std::size_t>(outLength, 1)};
      case ArgumentKind::Out16: return FilledArgument{i, std::min<std::size_t>(outLength, 2)};
      case ArgumentKind::Out32: return FilledArgument{i, std::min<std::size_t>(outLength, 4)};
      case ArgumentKind::Buffer: return FilledArgument{i, std::min<std::size_t>(outLength, kBufferCount)};
      case ArgumentKind::ResultList: return FilledArgument{i, outLength};
      default: break;
    }
  }
  return std::nullopt;
}

namespace detail {

// Where the caller's stack pointer stands: the frame of a call that is never inlined.
[[gnu::noinline]] inline std::uintptr_t stackMark() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

template <class T>
T argumentFrom(std::intptr_t word) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(word);
  else return static_cast<T>(word);
}

// Flattened, so the driver call sits between the two marks in this frame.
template <abi::EntryId Id, abi::EntryForm Form, class... Args, std::size_t... I>
[[gnu::flatten]] CallOutcome callWith(const driver::Operation<Id, Form, Args...>& operation, const std::intptr_t* words,
                                      std::index_sequence<I...>) {
  CallOutcome outcome;
  const std::uintptr_t before = stackMark();
  if constexpr (Form == abi::EntryForm::NoResult) operation(argumentFrom<Args>(words[I])...);
  else outcome.result = operation(argumentFrom<Args>(words[I])...);
  const std::uintptr_t after = stackMark();
  outcome.stackShift = static_cast<std::ptrdiff_t>(after - before);
  return outcome;
}

template <abi::EntryId Id, abi::EntryForm Form, class... Args>
CallOutcome call(const driver::Operation<Id, Form, Args...>& operation, const std::intptr_t* words) {
  return callWith(operation, words, std::index_sequence_for<Args...>{});
}

using Caller = CallOutcome (*)(const std::intptr_t* words);

inline constexpr Caller kCallers[] = {
#define ORVANE_TEST_CALLER(name, ...) [](const std::intptr_t* words) { return call(driver::name, words); },
    ORVANE_DRIVER_ENTRIES(ORVANE_TEST_CALLER)
#undef ORVANE_TEST_CALLER
};

}  // namespace detail

// Calls the entry's operation with the prepared words.
inline CallOutcome callOperation(const PreparedCall& call) { return detail::kCallers[call.entry](call.words.data()); }

// Every entry, for TEST_P tables named by entry.
inline std::array<std::size_t, abi::kDriverEntryCount> allEntries() {
  std::array<std::size_t, abi::kDriverEntryCount> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = i;
  return entries;
}

}  // namespace orvane::test
