// A recording read call by call: which instrument each call spoke to (by the
// address its descriptor was opened for, or the 488.2 routine's address),
// and what passed: bytes written and read, which go to each device's
// conversation, polls, triggers, waits for service requests. What it learns
// goes to a BenchInference as it comes; nothing of the recording is kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abi/gpib_codes.h"
#include "benchtool/bench_inference.h"
#include "benchtool/device_conversation.h"
#include "iotrace/trace_record.h"

namespace orvane::benchtool {

class RecordingSession {
 public:
  explicit RecordingSession(BenchInference& inference) : inference_(inference), conversations_(inference) {}

  void take(const iotrace::TraceRecord& record, std::size_t line);
  // The end of the recording.
  void finish() { conversations_.finish(); }
  void note(const iotrace::TraceNote& note);

  std::size_t calls() const { return calls_; }
  const std::string& firstTime() const { return firstTime_; }
  const std::string& lastTime() const { return lastTime_; }
  const std::vector<std::string>& notes() const { return notes_; }      // the recording's own, the first few
  const std::vector<std::string>& leftOut() const { return leftOut_; }  // "line 15: ...", the first few
  std::size_t leftOutCount() const { return leftOutCount_; }

 private:
  struct Device {
    DeviceAddress address;
    std::int32_t eosMode = 0;       // ibeos word: REOS/XEOS/BIN and the byte
    bool eot = true;                // writes end with EOI
    std::int32_t tmo = gpib::T10s;  // its time limit; a name opens a device with 10 s
  };

  void open(const iotrace::TraceRecord& r, std::size_t line);
  void configure(const iotrace::TraceRecord& r, std::int32_t ud, Device& device);
  void onDevice(const iotrace::TraceRecord& r, const Device& device, std::size_t line);
  void onBoard(const iotrace::TraceRecord& r, std::size_t line);
  void read(const DeviceAddress& address, const iotrace::TraceRecord& r, bool eos, std::uint8_t eosByte,
            std::int64_t count, std::size_t line);
  void leaveOut(std::size_t line, const std::string& what);
  void cut(const iotrace::TraceRecord& r, const DeviceAddress* device, std::size_t line);

  // When the call began: the simulated clock where the recording has it, else the calls'
  // wall-clock times added up, a call that timed out taking its time limit at least.
  std::int64_t startOf(const iotrace::TraceRecord& r) const;
  void advance(const iotrace::TraceRecord& r, std::int64_t start, const Device* device);

  BenchInference& inference_;
  Conversations conversations_;
  std::int64_t clock_ = 0;
  std::map<std::int32_t, Device> devices_;
  std::map<std::int32_t, std::string> unplaced_;  // ibfind descriptors the recording gives no address for
  std::map<int, std::vector<std::int64_t>> listeners_;
  std::map<int, std::int64_t> talker_;
  std::size_t calls_ = 0;
  std::string firstTime_, lastTime_;
  std::vector<std::string> notes_;
  std::vector<std::string> leftOut_;
  std::size_t leftOutCount_ = 0;
};

}  // namespace orvane::benchtool
