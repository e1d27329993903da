// The call trace for users, like the driver's own spy tools: with
// ORVANE_SIM_TRACE naming a file, every entry call is written there with its
// arguments, the data it moved, and the status it left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace orvane::sim::trace {

bool enabled();

// A line of its own (a bench error, for instance), written at once.
void note(const std::string& line);

// Data the current call moved ("sent", "received"), written with its record.
void noteData(const char* label, const void* bytes, std::size_t count);
// A byte that is a value rather than data (a status byte), in hex: "status byte 0x60".
void noteByte(const char* label, std::uint8_t value);
// A value the call wrote back: "result 1"; in hex with `hexDigits`: "lines 0x10FF".
void noteValue(const char* label, std::int64_t value, int hexDigits = 0);
// Text for the current call's record ("name", "file").
void noteText(const char* label, const std::string& text);

// "0x2100 (END CMPL)"; "EABO"; the bytes as quoted text, or a hex dump when binary.
std::string statusText(std::int32_t ibsta);
std::string errorName(std::int32_t iberr);
std::string formatBytes(const void* bytes, std::size_t count);

template <class T>
std::string formatArgument(T value) {
  if constexpr (std::is_pointer_v<T>) {
    if (value == nullptr) return "NULL";
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    return text;
  } else {
    return std::to_string(value);
  }
}

// One call's record: begun before the entry runs, written when it returns.
class EntryRecord {
 public:
  EntryRecord(const char* name, const std::function<std::vector<std::string>()>& arguments);
  ~EntryRecord();
  EntryRecord(const EntryRecord&) = delete;
  EntryRecord& operator=(const EntryRecord&) = delete;
  // `result` for entries that return one; `withStatus` false for the per-thread entries.
  void finish(std::optional<std::int64_t> result, bool withStatus);

 private:
  bool active_ = false;
  std::string head_;
};

}  // namespace orvane::sim::trace
