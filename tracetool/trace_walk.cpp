/*
 * Reads a recording of bus calls from start to end, attributes each call to a device or board, and
 * hands the items inside a requested window to a visitor. walkArguments opens the input that
 * parseTraceArguments chose and passes it to walkRecording, which pairs each line with a time and
 * a lane before filtering. The lanes come from a DeviceMap, whose table of open descriptors
 * changes as calls go by, so calls must reach it in recording order. Window ends are parsed once
 * into a sequence number, an absolute time or a time of day, and the filter compares by whichever
 * is set.
 */
#include "tracetool/trace_walk.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "abi/gpib_codes.h"
#include "iotrace/opened_address.h"
#include "iotrace/recording_reader.h"

namespace orvane::tracetool {
namespace {

using iotrace::ArgRole;
using iotrace::TraceRecord;

// The driver takes a board's index as its descriptor: ud 0 is gpib0.
constexpr std::int64_t kBoardDescriptors = 4;
constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

// Reads `digits` decimal digits at `at`; none unless all are digits.
std::optional<int> number(const std::string& text, std::size_t at, std::size_t digits) {
  // Checking the length first lets callers ask for digits past the end of a short text and simply
  // get none.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "HH:MM:SS[.ffffff]" from `at` to the end, or to a final 'Z' when `zone` allows one.
std::optional<std::int64_t> timeOfDay(const std::string& text, std::size_t at, bool zone) {
  const auto hours = number(text, at, 2), minutes = number(text, at + 3, 2), seconds = number(text, at + 6, 2);
  // The three numbers are tested before the colons: once the seconds were read, the text is known
  // to reach at + 8, so both index accesses are in range. A seconds value of 60 is accepted, so
  // 23:59:60 equals the next midnight.
  if (!hours || !minutes || !seconds || text[at + 2] != ':' || text[at + 5] != ':' || *hours > 23 || *minutes > 59 ||
      *seconds > 60)
    return std::nullopt;
  std::size_t end = text.size();
  if (zone && end > at && text[end - 1] == 'Z') --end;
  std::int64_t micros = ((*hours * 60LL + *minutes) * 60 + *seconds) * 1'000'000;
  std::size_t i = at + 8;
  if (i < end) {
    // After the seconds only a dot with one to six digits may follow. A bare dot, a seventh digit
    // or a 'Z' that was not stripped above makes the whole time malformed.
    if (text[i] != '.' || i + 1 == end || end - i - 1 > 6) return std::nullopt;
    // The first decimal is worth 100,000 microseconds and each further one a tenth of that: ".25"
    // adds 2 * 100,000 + 5 * 10,000 = 250,000.
    std::int64_t scale = 100'000;
    for (++i; i < end; ++i, scale /= 10) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      micros += (text[i] - '0') * scale;
    }
  }
  return micros;
}

std::optional<std::int64_t> sequenceOf(const std::string& text) {
  // Eighteen digits at most stay below the limit of a signed 64-bit integer, so the loop cannot
  // overflow. Longer digit strings are refused, not truncated.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string addressLabel(const TraceDevice& d) {
  return iotrace::addressText(iotrace::OpenedAddress{d.board, d.pad, d.sad.value_or(0)});
}

// A board reads "gpib0". A device reads "ud 5", then its name if it has one, then its address if
// the pad is known. An unknown descriptor has only its number.
std::string labelOf(const TraceDevice& d) {
  switch (d.kind) {
    case TraceDevice::Kind::Board: return joinText({"gpib", std::to_string(d.board)});
    case TraceDevice::Kind::Device: {
      std::string text = joinText({"ud ", std::to_string(d.ud)});
      if (!d.name.empty()) text += " " + d.name;
      if (d.pad) text += ": " + addressLabel(d);
      return text;
    }
    case TraceDevice::Kind::Unknown: break;
  }
  return joinText({"ud ", std::to_string(d.ud)});
}

// A record that carries no status counts as a success; otherwise the ERR bit decides.
bool succeeded(const TraceRecord& r) { return !r.hasStatus || (r.ibsta & gpib::ERR) == 0; }

std::int32_t argumentWord(const TraceRecord& r, std::size_t i) {
  return i < r.arguments.size() ? static_cast<std::int32_t>(r.arguments[i].word) : 0;
}

// Ends are inclusive: an item equal to the bound is not before it. A note has no sequence number
// and an item may lack a readable time; what cannot be compared is kept. The last line relies on
// parseWindowBound having set exactly one of the three fields.
bool before(const WalkItem& item, const TraceRecord* record, const WindowBound& bound, std::int64_t firstDay) {
  if (bound.sequence) return record && record->sequence < *bound.sequence;
  if (!item.epochMicros) return false;
  if (bound.epochMicros) return *item.epochMicros < *bound.epochMicros;
  return *item.epochMicros < firstDay + *bound.timeOfDayMicros;
}

// Mirror of before(), with the same treatment of notes and of items without a time.
bool after(const WalkItem& item, const TraceRecord* record, const WindowBound& bound, std::int64_t firstDay) {
  if (bound.sequence) return record && record->sequence > *bound.sequence;
  if (!item.epochMicros) return false;
  if (bound.epochMicros) return *item.epochMicros > *bound.epochMicros;
  return *item.epochMicros > firstDay + *bound.timeOfDayMicros;
}

}  // namespace

std::string joinText(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

int DeviceMap::deviceLane(const TraceDevice& device) {
  // The candidate index is the current size of devices_, so a newly added key matches the element
  // pushed right after it. Lanes are never removed or reordered, which keeps indices already given
  // out valid.
  const auto [lane, added] =
      lanes_.try_emplace(LaneKey{device.kind, device.ud, device.board, device.pad, device.sad, device.name},
                         static_cast<int>(devices_.size()));
  if (!added) return lane->second;
  devices_.push_back(device);
  devices_.back().label = labelOf(device);
  return static_cast<int>(devices_.size() - 1);
}

int DeviceMap::boardLane(std::int32_t board) {
  // ud stays -1 and the address stays empty, so each board index yields one key and therefore one
  // lane, whichever way the board was reached.
  TraceDevice lane;
  lane.kind = TraceDevice::Kind::Board;
  lane.board = board;
  return deviceLane(lane);
}

int DeviceMap::deviceOf(const TraceRecord& r) {
  if (r.arguments.empty()) return kNoDevice;
  if (iotrace::opensDescriptor(r)) {
    const std::optional<std::int32_t> ud = iotrace::openedDescriptor(r);
    // An open that produced no descriptor has no device lane to go to. For ibdev the first
    // argument names the board, so the call is shown there; other opens belong to no device.
    if (!ud) return r.entry == "ibdev" ? boardLane(argumentWord(r, 0)) : kNoDevice;
    std::optional<iotrace::OpenedAddress> address = iotrace::openedAddress(r);
    if (!address && r.found) address = iotrace::OpenedAddress{r.found->board, r.found->pad, r.found->sad.value_or(0)};
    // A name that resolved to a board: the board's own lane.
    if (address && !address->pad) return open_[*ud] = boardLane(address->board);
    TraceDevice device;
    device.kind = TraceDevice::Kind::Device;
    device.ud = *ud;
    if (const std::optional<std::string> name = iotrace::findName(r))
      device.name = iotrace::quoteBytes(iotrace::Bytes(name->begin(), name->end()));
    // Without an address the lane still exists under its descriptor and name, and its label leaves
    // the address out.
    if (address) {
      device.board = address->board;
      device.pad = address->pad;
      device.sad = address->sad;
    }
    // Overwrites what the number meant before. If ud 5 is opened for pad 3 and later for pad 7,
    // there are two lanes and calls on 5 go to the newer one; reopening it with the same name and
    // address returns to the old lane.
    return open_[*ud] = deviceLane(device);
  }
  const ArgRole first = r.arguments.front().role;
  if (first == ArgRole::Board) return boardLane(argumentWord(r, 0));
  if (first != ArgRole::Ud) return kNoDevice;
  const std::int64_t ud = r.arguments.front().word;
  int lane;
  // Descriptors seen opening come first, then the low numbers that stand for boards. Anything else
  // gets an Unknown lane, for instance a descriptor opened before the recording began or used
  // after its close.
  if (const auto known = open_.find(ud); known != open_.end()) {
    lane = known->second;
  } else if (ud >= 0 && ud < kBoardDescriptors) {
    lane = boardLane(static_cast<std::int32_t>(ud));
  } else {
    TraceDevice unknown;
    unknown.ud = ud;
    lane = open_[ud] = deviceLane(unknown);
  }
  // Taking a device offline closes its descriptor; the number may be handed out again.
  if (iotrace::closesDescriptor(r) && succeeded(r) &&
      devices_[static_cast<std::size_t>(lane)].kind == TraceDevice::Kind::Device)
    open_.erase(ud);
  // The lane was looked up before the erase, so the closing call is still credited to the device
  // it closes. A failed close leaves the descriptor mapped.
  return lane;
}

std::optional<std::int64_t> epochMicrosOf(const std::string& text) {
  // "2026-12-24T10:43:19.777911Z"
  const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  if (!year || !month || !day || text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T')
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Catches days that have two digits but do not exist, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  const auto micros = timeOfDay(text, 11, true);
  if (!micros) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // Days since 1970 plus the time within the day: 1970-01-02T00:00:01Z gives 86,400,000,000 +
  // 1,000,000 = 86,401,000,000.
  return days * kMicrosPerDay + *micros;
}

std::optional<WindowBound> parseWindowBound(const std::string& text) {
  WindowBound bound;
  // The order matters only for digit-only text, which is taken as a sequence number; the two time
  // forms need their separators.
  if (const auto sequence = sequenceOf(text)) {
    bound.sequence = static_cast<std::uint64_t>(*sequence);
  } else if (const auto epoch = epochMicrosOf(text)) {
    bound.epochMicros = epoch;
  } else if (const auto tod = text.size() >= 8 ? timeOfDay(text, 0, false) : std::nullopt) {
    bound.timeOfDayMicros = tod;
  } else {
    return std::nullopt;
  }
  return bound;
}

WalkResult walkRecording(std::istream& input, const std::string& name, const WalkOptions& options, DeviceMap& devices,
                         const std::function<void(const WalkItem&)>& visit) {
  iotrace::RecordingReader reader(input, name);
  iotrace::ParsedLine line;
  WalkResult result;
  bool seenCall = false;
  std::optional<std::int64_t> firstDay;  // midnight of the first time in the recording
  while (reader.next(line)) {
    ++result.linesRead;
    WalkItem item;
    const std::string& time = line.record ? line.record->wallTime : line.note->wallTime;
    item.epochMicros = epochMicrosOf(time);
    // Fixed by the first readable time, in a note or a call, and not moved when the recording
    // passes midnight. An item with a time therefore always finds it set, and the fallback of 0
    // below is never compared with anything.
    if (item.epochMicros && !firstDay) firstDay = *item.epochMicros - *item.epochMicros % kMicrosPerDay;
    const std::int64_t day = firstDay.value_or(0);
    const TraceRecord* record = line.record ? &*line.record : nullptr;
    if (record) {
      item.record = record;
      // Done before the window is applied, because a call outside it may open or close a
      // descriptor that a call inside it uses. With --from 100, an ibdev at sequence 10 still
      // names the device of call 120.
      item.device = devices.deviceOf(*record);
      seenCall = true;
    } else {
      item.note = &*line.note;
    }
    const bool leadingNote = !record && !seenCall;
    if (!leadingNote) {
      if (options.from && before(item, record, *options.from, day)) continue;
      // Skips the item but reads on, so that a fault further down is still found and linesRead
      // covers lines outside the window too.
      if (options.to && after(item, record, *options.to, day)) continue;
    }
    // The item points into `line`, which the next round reuses, so the visitor must copy whatever
    // it wants to keep.
    visit(item);
  }
  result.problem = reader.problem();
  return result;
}

TraceArguments parseTraceArguments(const std::vector<std::string>& arguments, bool takesOutput) {
  TraceArguments parsed;
  std::string fromText, toText;
  // Moves the caller's index onto the value, so the loop does not see it as an argument of its
  // own. The texts are kept for the message about reversed ends. A repeated option replaces the
  // earlier one.
  auto bound = [&](std::size_t& i, std::optional<WindowBound>& into) {
    if (i + 1 >= arguments.size()) {
      parsed.problem = arguments[i] + " needs a sequence number or a time";
      return;
    }
    const std::string& text = arguments[++i];
    (&into == &parsed.window.from ? fromText : toText) = text;
    into = parseWindowBound(text);
    if (!into)
      parsed.problem = arguments[i - 1] + " " + text +
                       ": not a sequence number (120) or a time (10:43:19.5, 2026-12-24T10:43:19.5Z)";
  };
  // Starts at 1, leaving the first element unread, and stops at the first problem so that its
  // message is the one reported.
  for (std::size_t i = 1; i < arguments.size() && parsed.problem.empty(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--from") {
      bound(i, parsed.window.from);
    } else if (a == "--to") {
      bound(i, parsed.window.to);
    } else if (a == "-o" && takesOutput) {
      if (i + 1 >= arguments.size()) parsed.problem = "-o needs the file to write";
      else parsed.output = arguments[++i];
    } else if (parsed.recording.empty() && (a == "-" || a.empty() || a[0] != '-')) {
      parsed.recording = a;
    } else {
      // Also reached by a second recording, an unknown option, and -o when the command takes no
      // output.
      parsed.problem = "unexpected argument " + a;
    }
  }
  if (parsed.problem.empty() && parsed.recording.empty()) parsed.problem = "the recording (a .jsonl file) is missing";
  // A window that ends before it begins holds no call: say so rather than show nothing.
  const std::optional<WindowBound>& from = parsed.window.from;
  const std::optional<WindowBound>& to = parsed.window.to;
  if (parsed.problem.empty() && from && to &&
      ((from->sequence && to->sequence && *from->sequence > *to->sequence) ||
       (from->epochMicros && to->epochMicros && *from->epochMicros > *to->epochMicros)))
    parsed.problem = "--from " + fromText + " is after --to " + toText + ": no call lies between them";
  return parsed;
}

int walkArguments(const TraceArguments& arguments, DeviceMap& devices, std::ostream& err,
                  const std::function<void(const WalkItem&)>& visit) {
  std::ifstream file;
  std::istream* input = &std::cin;
  std::string name = "standard input";
  if (arguments.recording != "-") {
    name = arguments.recording;
    file.open(arguments.recording, std::ios::binary);
    if (!file) {
      err << "orvane-trace: cannot read the recording " << arguments.recording << "\n";
      return kTrouble;
    }
    input = &file;
  }
  // Items are visited as they are read, so when a fault is reported below the visitor has already
  // received those before it.
  const WalkResult result = walkRecording(*input, name, arguments.window, devices, visit);
  if (!result.problem.empty()) {
    err << result.problem << "\n";
    return kTrouble;
  }
  // A plain end of input does not set the bad state; a failed read does, and would otherwise pass
  // for a shorter recording.
  if (input->bad()) {
    err << "orvane-trace: cannot read the recording " << name << "\n";
    return kTrouble;
  }
  return kDone;
}

}  // namespace orvane::tracetool
