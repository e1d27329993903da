// What view and summary share: a recording read line by line (strictly), the
// device each call belongs to, and the window of calls asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "iotrace/trace_record.h"
#include "tracetool/trace_command.h"

namespace orvane::tracetool {

// A lane of the viewer and a row of the summary: a descriptor with the
// address it was opened for, or a board (its own descriptor and the 488.2
// routines that name it).
struct TraceDevice {
  enum class Kind { Device, Board, Unknown };
  Kind kind = Kind::Unknown;
  std::int64_t ud = -1;  // the descriptor; -1 for a board
  std::int32_t board = 0;
  std::optional<std::int32_t> pad;
  std::optional<std::int32_t> sad;
  std::string name;  // ibfind's name, quoted as the trace quotes bytes
  std::string label;
};

// Learns the descriptors that ibdev and ibfind open and ibonl closes, and
// gives each call the device it addresses.
class DeviceMap {
 public:
  static constexpr int kNoDevice = -1;
  // The device of the call (kNoDevice for calls of no device, such as ThreadIbsta).
  int deviceOf(const iotrace::TraceRecord& record);
  const std::vector<TraceDevice>& devices() const { return devices_; }

 private:
  int boardLane(std::int32_t board);
  int deviceLane(const TraceDevice& device);

  // What makes two devices the same lane: all of a TraceDevice but its label.
  using LaneKey = std::tuple<TraceDevice::Kind, std::int64_t, std::int32_t, std::optional<std::int32_t>,
                             std::optional<std::int32_t>, std::string>;

  std::vector<TraceDevice> devices_;
  std::map<LaneKey, int> lanes_;      // the index of devices_, so that many lanes cost no scan
  std::map<std::int64_t, int> open_;  // descriptor -> device
};

// The parts one after the other (GCC 12 at -O3 takes a literal + string for an overlapping copy).
std::string joinText(std::initializer_list<std::string_view> parts);

// One end of a window: a sequence number, or a wall-clock time.
struct WindowBound {
  std::optional<std::uint64_t> sequence;
  std::optional<std::int64_t> epochMicros;      // "2026-12-24T10:43:19.5Z"
  std::optional<std::int64_t> timeOfDayMicros;  // "10:43:19.5", on the recording's first day
};

// "120", "10:43:19.5", "2026-12-24T10:43:19.5Z"; none when the text is neither.
std::optional<WindowBound> parseWindowBound(const std::string& text);
// Microseconds since 1970 of a trace time ("2026-12-24T10:43:19.777911Z"); none when malformed.
std::optional<std::int64_t> epochMicrosOf(const std::string& wallTime);

struct WalkOptions {
  std::optional<WindowBound> from;
  std::optional<WindowBound> to;
};

struct WalkItem {
  const iotrace::TraceRecord* record = nullptr;  // a call, or
  const iotrace::TraceNote* note = nullptr;      // a note
  int device = DeviceMap::kNoDevice;
  std::optional<std::int64_t> epochMicros;  // when the call began or the note was written
};

struct WalkResult {
  std::string problem;  // "NAME:LINE: reason", or "" when the recording was read to its end
  std::uint64_t linesRead = 0;
};

// Reads the whole recording, learning every descriptor, and hands `visit` the
// calls and notes inside the window, in order. Notes before the first call
// (what was recorded, the real driver) are always handed on.
WalkResult walkRecording(std::istream& input, const std::string& name, const WalkOptions& options, DeviceMap& devices,
                         const std::function<void(const WalkItem&)>& visit);

// The parts of a command line that view and summary share.
struct TraceArguments {
  std::string recording;  // "-" for standard input
  std::string output;     // -o
  WalkOptions window;
  std::string problem;  // what is wrong with the command line, or ""
};
TraceArguments parseTraceArguments(const std::vector<std::string>& arguments, bool takesOutput);

// Reads the recording of `arguments` (a file, or standard input for "-") and
// hands its window to `visit`. Says on `err` what went wrong and returns
// kTrouble when the recording cannot be read or is faulty.
int walkArguments(const TraceArguments& arguments, DeviceMap& devices, std::ostream& err,
                  const std::function<void(const WalkItem&)>& visit);

}  // namespace orvane::tracetool
