// The summary of a recording: calls per entry, errors by code, bytes and time
// per device, the slowest calls. Gathered call by call in memory that does
// not grow with the recording; printed by `orvane-trace summary` and shown by
// the viewer's summary panel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tracetool/trace_commands.h"
#include "tracetool/trace_walk.h"

namespace orvane::tracetool {

struct EntryTally {
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  std::int64_t micros = 0;
};

struct ErrorTally {
  std::uint64_t calls = 0;
  std::uint64_t firstSequence = 0;
};

struct DeviceTally {
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::int64_t micros = 0;
  std::int64_t simulatedMicros = 0;
};

struct SlowCall {
  std::int64_t micros = 0;
  std::uint64_t sequence = 0;
  std::string text;  // the call as the text trace shows it
  int device = DeviceMap::kNoDevice;
};

class TraceSummary {
 public:
  static constexpr std::size_t kSlowest = 10;

  void addCall(const iotrace::TraceRecord& record, int device);
  void addNote() { ++notes_; }

  std::uint64_t calls() const { return calls_; }
  std::uint64_t notes() const { return notes_; }
  std::uint64_t errors() const { return errors_; }
  bool hasSimulatedTime() const { return hasSimulatedTime_; }
  const std::map<std::string, EntryTally>& entries() const { return entries_; }
  const std::map<std::int32_t, ErrorTally>& errorCodes() const { return errorCodes_; }
  // Indexed by device; the calls of no device are not counted here.
  const std::vector<DeviceTally>& deviceTallies() const { return devices_; }
  // Longest first; by wall-clock time, and by simulated time when the recording has it.
  std::vector<SlowCall> slowest() const { return sorted(slowest_); }
  std::vector<SlowCall> slowestSimulated() const { return sorted(slowestSimulated_); }
  std::optional<std::uint64_t> firstSequence() const { return firstSequence_; }
  std::uint64_t lastSequence() const { return lastSequence_; }

  // The summary as `orvane-trace summary` prints it.
  void print(std::ostream& out, const std::vector<TraceDevice>& devices) const;

 private:
  static void keep(std::vector<SlowCall>& list, std::int64_t micros, const iotrace::TraceRecord& record, int device);
  static std::vector<SlowCall> sorted(std::vector<SlowCall> list);

  std::uint64_t calls_ = 0, notes_ = 0, errors_ = 0;
  bool hasSimulatedTime_ = false;
  std::optional<std::uint64_t> firstSequence_;
  std::uint64_t lastSequence_ = 0;
  std::map<std::string, EntryTally> entries_;
  std::map<std::int32_t, ErrorTally> errorCodes_;
  std::vector<DeviceTally> devices_;
  std::vector<SlowCall> slowest_;           // a heap, shortest on top
  std::vector<SlowCall> slowestSimulated_;  // the same by simulated time
};

// Bytes a call sends (data and command bytes) and receives.
std::uint64_t bytesSent(const iotrace::TraceRecord& record);
std::uint64_t bytesReceived(const iotrace::TraceRecord& record);
bool isError(const iotrace::TraceRecord& record);

// orvane-trace summary RECORDING.jsonl [--from X] [--to Y]
int summaryCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::tracetool
