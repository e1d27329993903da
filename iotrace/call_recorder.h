// Records driver calls in the trace format: the simulated driver and the
// capture driver both wrap each of their entries in a CallRecording.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "abi/driver_entries.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace {

struct StatusWords {
  std::int32_t ibsta = 0;
  std::int32_t iberr = 0;
  std::int32_t ibcntl = 0;
};

// The file a trace goes to, named by an environment variable and opened at
// the first call. A name ending in ".jsonl" gets JSON Lines, any other the
// text lines. A file that cannot be written is reported once on standard
// error, and the calls go on untraced.
class TraceSink {
 public:
  TraceSink(const char* environmentVariable, const char* writer);
  bool active();
  void write(const TraceRecord& record);
  void write(const TraceNote& note);
  // The next sequence number and the calling thread's number.
  std::uint64_t nextSequence();
  static std::uint32_t threadNumber();

  // ibrda leaves its buffer to the driver: kept here until the operation completes.
  struct PendingRead {
    std::int32_t ud;
    const void* buffer;
    std::int64_t capacity;
  };
  std::optional<PendingRead> takePendingRead(std::int32_t ud);
  void addPendingRead(const PendingRead& read);

 private:
  void open();
  void writeLine(const std::string& line);
  const char* variable_;
  const char* writer_;
  std::mutex mutex_;
  bool opened_ = false;
  bool json_ = false;
  std::FILE* file_ = nullptr;
  std::uint64_t sequence_ = 0;
  std::vector<PendingRead> pending_;
};

// One argument word as the entry received it.
struct ArgumentWord {
  std::int64_t word = 0;
  const void* pointer = nullptr;
  std::size_t width = 0;  // bytes of one element the pointer addresses
};

template <class T>
ArgumentWord argumentWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    using Element = std::remove_cv_t<std::remove_pointer_t<T>>;
    constexpr std::size_t width = std::is_void_v<Element> ? 1 : sizeof(std::conditional_t<std::is_void_v<Element>, char, Element>);
    return {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(value)), value, width};
  } else {
    return {static_cast<std::int64_t>(value), nullptr, 0};
  }
}

// One call's record: its arguments are read before the entry runs, what it
// wrote back after. Inactive (and nearly free) while the sink has no file.
class CallRecording {
 public:
  using SimulatedClock = std::optional<std::int64_t> (*)();
  CallRecording(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> arguments,
                SimulatedClock simulatedClock = nullptr);
  CallRecording(const CallRecording&) = delete;
  CallRecording& operator=(const CallRecording&) = delete;
  // Whether this is a recorded ibfind that opened a descriptor: its record
  // then says where the descriptor is (setFound, before finish).
  bool wantsFound(std::int64_t result) const;
  void setFound(const FoundAddress& found) { record_.found = found; }
  // `result` for entries that return one; `status` absent for the per-thread entries.
  void finish(std::optional<std::int64_t> result, std::optional<StatusWords> status);

 private:
  TraceSink* sink_ = nullptr;
  abi::EntryId entry_{};
  ArgumentWord words_[kMaxArguments];
  SimulatedClock simulatedClock_ = nullptr;
  TraceRecord record_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace orvane::iotrace
