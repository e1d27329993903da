// Records driver calls in the trace format: the simulated driver and the
// capture driver both wrap each of their entries in a CallRecording.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "abi/driver_entries.h"
#include "abi/entry_roles.h"
#include "abi/invariant.h"
#include "iotrace/pending_reads.h"
#include "iotrace/record_numbers.h"
#include "iotrace/record_rooms.h"
#include "iotrace/trace_file.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace {

struct StatusWords {
  std::int32_t ibsta = 0;
  std::int32_t iberr = 0;
  std::int32_t ibcntl = 0;
};

// Where the records of a driver's calls go: the trace file (TraceFile), the
// numbers of the records in it (RecordNumbers), the rooms the calls fill
// their records in (RecordRooms), and the asynchronous reads that are not
// yet over (PendingReads). Records are whole and in the order of their
// numbers, whichever threads make them.
class TraceSink {
 public:
  TraceSink(const char* environmentVariable, const char* writer, bool reportUnset = false);
  bool active() { return file_.active(); }
  // Numbers the record (as calls end, in the order of the file) and writes it.
  void write(TraceRecord& record);
  void write(const TraceNote& note);
  static std::uint32_t threadNumber();
  void cutAtExit() noexcept { file_.cutAtExit(); }

  using Room = RecordRoom;
  Room* takeRoom() { return rooms_.take(); }
  void giveBack(Room* room) noexcept { rooms_.giveBack(room); }
  // The asynchronous reads started and not yet ended.
  PendingReads& pendingReads() { return pending_; }

 private:
  TraceFile file_;
  RecordNumbers numbers_;
  RecordRooms rooms_;
  PendingReads pending_;
};

// A static of the library that holds the (never destroyed) sink: cuts the
// sink's file to its records when the library is unloaded or the process ends.
class CutAtExit {
 public:
  explicit CutAtExit(TraceSink& sink) : sink_(sink) {}
  ~CutAtExit() { sink_.cutAtExit(); }
  CutAtExit(const CutAtExit&) = delete;
  CutAtExit& operator=(const CutAtExit&) = delete;

 private:
  TraceSink& sink_;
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
    constexpr std::size_t width =
        std::is_void_v<Element> ? 1 : sizeof(std::conditional_t<std::is_void_v<Element>, char, Element>);
    return {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(value)), value, width};
  } else {
    return {static_cast<std::int64_t>(value), nullptr, 0};
  }
}

// One call's record: its argument words, names and address lists are read
// before the entry runs; the bytes it sent or read, and what it wrote back,
// after, as far as the driver reports it moved them. Inactive (and nearly
// free) while the sink has no file.
// Nothing of it throws: a record that cannot be made (no memory) is left out,
// and a note in the trace says so; the call itself goes on.
class CallRecording {
 public:
  using SimulatedClock = std::optional<std::int64_t> (*)();
  CallRecording(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> arguments,
                SimulatedClock simulatedClock = nullptr) noexcept;
  ~CallRecording();
  CallRecording(const CallRecording&) = delete;
  CallRecording& operator=(const CallRecording&) = delete;
  // Whether this is a recorded ibfind that opened a descriptor: its record
  // then says where the descriptor is (setFound, before finish).
  bool wantsFound(std::int64_t result) const noexcept;
  void setFound(const FoundAddress& found) noexcept {
    ORVANE_INVARIANT(record_ != nullptr);  // a recording that has its sink has its record
    record_->found = found;
  }
  // `result` for entries that return one; `status` absent for the per-thread entries.
  void finish(std::optional<std::int64_t> result, std::optional<StatusWords> status) noexcept;

 private:
  void begin(std::initializer_list<ArgumentWord> arguments);
  void end(std::optional<std::int64_t> result, std::optional<StatusWords> status);
  void leaveOut(const char* why) noexcept;
  // The first kMaxRecordedBytes of `count` bytes at `from`, in the room `into`
  // had, noting a cut.
  void copyBytes(Bytes& into, const void* from, std::int64_t count);
  void keepBytes(std::size_t argument, const void* from, std::int64_t count);
  void keepReceived(const void* from, std::int64_t count);
  // Where a descriptor that this call opened is, for following its reads.
  void noteOpened(const StatusWords& status);
  // What ends or completes the asynchronous reads of `ud` as this call ends.
  void followReads(std::int32_t ud, const StatusWords& status);
  TraceOutput& addOutput(ArgRole role);  // an empty one, with the room of an earlier one's values
  TraceSink* sink_ = nullptr;
  abi::EntryId entry_{};
  ArgumentWord words_[abi::kMaxArguments];
  SimulatedClock simulatedClock_ = nullptr;
  TraceSink::Room* room_ = nullptr;  // the sink's room, taken for this call
  TraceRecord* record_ = nullptr;    // its record
  std::uint64_t readTicket_ = 0;     // an ibrda's read, held from before the call
  // The wall clock, read as the call begins and as it ends: the time a record
  // shows, and its duration (none when the clock was set back meanwhile). On
  // Windows the wall clock is the cheaper of the two clocks to read.
  std::chrono::system_clock::time_point started_;
};

}  // namespace orvane::iotrace
