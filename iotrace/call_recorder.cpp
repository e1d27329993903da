#include "iotrace/call_recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "abi/gpib_codes.h"
#include "abi/invariant.h"
#include "platform/process.h"

namespace orvane::iotrace {

using abi::EntryRoles;
using abi::entryRoles;
using abi::kMaxArguments;

namespace {

constexpr std::size_t kMaxNameLength = 4096;
constexpr std::size_t kMaxListLength = 256;

std::int64_t element(const ArgumentWord& w, std::size_t index) {
  ORVANE_INVARIANT(w.width == 1 || w.width == 2 || w.width == 4);  // the driver's lists and out-values
  const auto* base = static_cast<const unsigned char*>(w.pointer);
  switch (w.width) {
    case 1: return static_cast<std::uint8_t>(base[index]);
    case 2: {
      std::int16_t v;
      std::memcpy(&v, base + 2 * index, 2);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, base + 4 * index, 4);
      return v;
    }
  }
}

// The whole microseconds of a duration, none when it is negative (the clock
// was set back). A duration of fewer than 2^32 ticks (over four seconds) is
// divided in 32 bits: on i686 a 64-bit division is a library call.
std::int64_t wholeMicros(std::chrono::system_clock::duration elapsed) {
  using Period = std::chrono::system_clock::duration::period;
  const auto ticks = elapsed.count();
  if (ticks <= 0) return 0;
  if constexpr (Period::num == 1 && Period::den % 1'000'000 == 0) {
    constexpr auto kTicksPerMicro = static_cast<std::uint32_t>(Period::den / 1'000'000);
    if (ticks <= UINT32_MAX) return static_cast<std::uint32_t>(ticks) / kTicksPerMicro;
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

// ibwrta and ibcmda: the driver takes the whole count of bytes for the
// operation it starts, and reports what it sent only when it ends.
bool startsAsynchronousWrite(abi::EntryId entry) {
  return entry == abi::EntryId::ibwrta || entry == abi::EntryId::ibcmda;
}

}  // namespace

TraceSink::TraceSink(const char* environmentVariable, const char* writer, bool reportUnset)
    : file_(environmentVariable, writer, reportUnset) {}

void TraceSink::write(TraceRecord& record) {
  file_.write([&](std::string& line, bool json) {
    record.sequence = numbers_.next();
    json ? appendJson(line, record) : appendText(line, record);
  });
}

void TraceSink::write(const TraceNote& note) {
  file_.write([&](std::string& line, bool json) { json ? appendJson(line, note) : appendText(line, note); });
}

std::uint32_t TraceSink::threadNumber() {
  static std::atomic<std::uint32_t> threads{0};
  // Zero until the thread's first call: a thread_local with a constant
  // initial value costs one lookup where mingw's emulated TLS takes a lock.
  thread_local std::uint32_t number = 0;
  if (number == 0) number = ++threads;
  return number;
}

CallRecording::CallRecording(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> arguments,
                             SimulatedClock simulatedClock) noexcept {
  if (!sink.active()) return;
  sink_ = &sink;
  entry_ = entry;
  simulatedClock_ = simulatedClock;
  try {
    room_ = sink.takeRoom();
    record_ = &room_->record;
    begin(arguments);
  } catch (...) { leaveOut("no memory for its record"); }
}

CallRecording::~CallRecording() {
  if (readTicket_ != 0) (void)sink_->pendingReads().take(readTicket_);
  if (room_ != nullptr) sink_->giveBack(room_);
}

void CallRecording::copyBytes(Bytes& into, const void* from, std::int64_t count) {
  into.clear();
  if (from == nullptr || count <= 0) return;
  if (static_cast<std::uint64_t>(count) > kMaxRecordedBytes) {
    count = static_cast<std::int64_t>(kMaxRecordedBytes);
    record_->truncated = true;
  }
  const auto* b = static_cast<const std::uint8_t*>(from);
  into.assign(b, b + count);
}

void CallRecording::keepBytes(std::size_t argument, const void* from, std::int64_t count) {
  copyBytes(takeUp(record_->arguments[argument].bytes, room_->argumentBytes[argument]), from, count);
}

void CallRecording::keepReceived(const void* from, std::int64_t count) {
  copyBytes(takeUp(record_->received, room_->received), from, count);
}

TraceOutput& CallRecording::addOutput(ArgRole role) {
  std::vector<TraceOutput>& spare = room_->outputs;
  if (spare.empty()) {
    record_->outputs.push_back(TraceOutput{role, {}});
  } else {
    record_->outputs.push_back(std::move(spare.back()));
    spare.pop_back();
  }
  TraceOutput& output = record_->outputs.back();
  output.role = role;
  output.values.clear();
  return output;
}

void CallRecording::leaveOut(const char* why) noexcept {
  TraceSink* sink = sink_;
  sink_ = nullptr;
  // A read left unfollowed: its bytes go unrecorded, and its buffer is never looked at.
  if (readTicket_ != 0) (void)sink->pendingReads().take(readTicket_);
  readTicket_ = 0;
  if (room_ != nullptr) sink->giveBack(room_);
  room_ = nullptr;
  record_ = nullptr;
  try {
    sink->write(
        TraceNote{wallTimeNow(), std::string("a call of ") + entryRoles(entry_).name + " is not recorded: " + why});
  } catch (...) {
    // Not even the note could be made; the call still goes through.
  }
}

void CallRecording::begin(std::initializer_list<ArgumentWord> arguments) {
  const EntryRoles& roles = entryRoles(entry_);
  std::size_t n = 0;
  for (const ArgumentWord& w : arguments)
    if (n < kMaxArguments) words_[n++] = w;
  record_->entry = roles.name;
  record_->thread = TraceSink::threadNumber();
  if (simulatedClock_) record_->simulatedMicros = simulatedClock_();
  // The arguments of the room's last call are filled in place, keeping the room of their bytes.
  std::vector<TraceArgument>& recorded = record_->arguments;
  const std::size_t count = std::min(roles.count, n);
  ORVANE_INVARIANT(recorded.size() <= kMaxArguments);  // as many as the words of an earlier call
  for (std::size_t i = count; i < recorded.size(); ++i) setAside(recorded[i].bytes, room_->argumentBytes[i]);
  recorded.resize(count);
  for (std::size_t i = 0; i < record_->arguments.size(); ++i) {
    TraceArgument& a = record_->arguments[i];
    a.role = roles.roles[i];
    a.word = words_[i].word;
    a.list.clear();
    a.notSent = false;
    const void* p = words_[i].pointer;
    switch (a.role) {
      case ArgRole::Name:
        if (p != nullptr) {
          const auto* text = static_cast<const char*>(p);
          std::size_t length = 0;
          while (length < kMaxNameLength && text[length] != '\0') ++length;
          keepBytes(i, p, static_cast<std::int64_t>(length));
        } else {
          setAside(a.bytes, room_->argumentBytes[i]);
        }
        break;
      case ArgRole::AddressList:
        setAside(a.bytes, room_->argumentBytes[i]);
        for (std::size_t k = 0; p != nullptr && k < kMaxListLength; ++k) {
          const std::int64_t address = element(words_[i], k) & 0xFFFF;
          if (address == gpib::NOADDR) break;
          a.list.push_back(address);
        }
        break;
      default: setAside(a.bytes, room_->argumentBytes[i]); break;
    }
  }
  // The read is held before the driver sees it: a completion on another
  // thread may come before this call returns.
  const std::vector<TraceArgument>& args = record_->arguments;
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i].role == ArgRole::AsyncBuffer && args[0].role == ArgRole::Ud && words_[i].pointer != nullptr &&
        args[i + 1].word > 0)
      readTicket_ =
          sink_->pendingReads().add(static_cast<std::int32_t>(args[0].word), words_[i].pointer, args[i + 1].word);
  started_ = std::chrono::system_clock::now();
}

void CallRecording::noteOpened(const StatusWords& status) {
  if (!record_->result || *record_->result < 0 || (status.ibsta & gpib::ERR) != 0) return;
  const auto ud = static_cast<std::int32_t>(*record_->result);
  if (entry_ == abi::EntryId::ibdev)
    sink_->pendingReads().opened(ud, static_cast<std::int32_t>(record_->arguments.at(0).word));
  else if (entry_ == abi::EntryId::ibfindA || entry_ == abi::EntryId::ibfindW)
    sink_->pendingReads().opened(
        ud, record_->found && record_->found->pad ? std::optional(record_->found->board) : std::nullopt);
}

// A read ends with the call that reports it complete (an ibwait, ibstop, its
// own start, any call on its descriptor that shows CMPL), with ibonl of its
// descriptor or board, or with its start failing. Only ibwait, ibstop and
// the start report the read's count; the bytes are copied while the call
// that ends the read lasts, and the buffer is never looked at again.
void CallRecording::followReads(std::int32_t ud, const StatusWords& status) {
  PendingReads& reads = sink_->pendingReads();
  const bool failed = (status.ibsta & gpib::ERR) != 0;
  const bool complete = (status.ibsta & gpib::CMPL) != 0;
  std::optional<PendingReads::Read> ended;
  if (readTicket_ != 0) {
    if (failed || complete) ended = reads.take(readTicket_);
    readTicket_ = 0;
  }
  if (entry_ == abi::EntryId::ibonl) {
    reads.endAllOf(ud);
    return;
  }
  // CMPL: no operation of the descriptor is in progress any more.
  if (entry_ == abi::EntryId::ibstop || complete) {
    std::optional<PendingReads::Read> oldest = reads.takeEvery(ud);
    if (!ended) ended = oldest;
  }
  const bool reportsCount =
      entry_ == abi::EntryId::ibwait || entry_ == abi::EntryId::ibstop || entry_ == abi::EntryId::ibrda;
  if (!ended || !complete || !reportsCount || !gpib::countsBytesTransferred(status.ibsta, status.iberr)) return;
  if (status.ibcntl > 0) keepReceived(ended->buffer, std::min<std::int64_t>(status.ibcntl, ended->capacity));
}

bool CallRecording::wantsFound(std::int64_t result) const noexcept {
  return sink_ != nullptr && result >= 0 && (entry_ == abi::EntryId::ibfindA || entry_ == abi::EntryId::ibfindW);
}

void CallRecording::finish(std::optional<std::int64_t> result, std::optional<StatusWords> status) noexcept {
  if (sink_ == nullptr) return;
  try {
    end(result, status);
  } catch (...) { leaveOut("no memory for its record"); }
}

void CallRecording::end(std::optional<std::int64_t> result, std::optional<StatusWords> status) {
  const auto elapsed = std::chrono::system_clock::now() - started_;
  appendWallTime(record_->wallTime, started_);
  record_->durationMicros = wholeMicros(elapsed);
  if (simulatedClock_ && record_->simulatedMicros) {
    if (const std::optional<std::int64_t> now = simulatedClock_())
      record_->simulatedDurationMicros = *now - *record_->simulatedMicros;
  }
  record_->result = result;
  if (status) {
    record_->hasStatus = true;
    record_->ibsta = status->ibsta;
    record_->iberr = status->iberr;
    record_->ibcntl = status->ibcntl;
  }
  const bool failed = !status || (status->ibsta & gpib::ERR) != 0;
  // Bytes are recorded only as far as the driver reports it moved them: a
  // rejected call's count is left from an earlier call.
  const bool counted = status && gpib::countsBytesTransferred(status->ibsta, status->iberr);
  const std::int64_t moved = counted ? std::max(status->ibcntl, 0) : 0;
  auto countAfter = [&](std::size_t i) {
    return i + 1 < record_->arguments.size() ? record_->arguments[i + 1].word : 0;
  };
  std::optional<std::int32_t> ud;
  // One argument per word taken (words_ holds at most kMaxArguments).
  ORVANE_INVARIANT(record_->arguments.size() <= kMaxArguments);
  for (std::size_t i = 0; i < record_->arguments.size(); ++i) {
    TraceArgument& a = record_->arguments[i];
    const ArgumentWord& w = words_[i];
    if (a.role == ArgRole::Ud) ud = static_cast<std::int32_t>(a.word);
    if (a.role == ArgRole::Data || a.role == ArgRole::Commands) {
      // Copied after the call: an asynchronous write the driver took has the
      // whole count for its own, any other call what the driver sent.
      const std::int64_t sent = startsAsynchronousWrite(entry_) ? (failed ? 0 : countAfter(i)) : moved;
      a.notSent = w.pointer != nullptr && countAfter(i) > 0 && (startsAsynchronousWrite(entry_) ? failed : !counted);
      if (a.notSent) setAside(a.bytes, room_->argumentBytes[i]);
      else keepBytes(i, w.pointer, std::min(sent, countAfter(i)));
    }
    if (a.role == ArgRole::Buffer && w.pointer != nullptr && moved > 0)
      keepReceived(w.pointer, std::min(moved, countAfter(i)));
    if (failed || w.pointer == nullptr) continue;
    std::size_t values = 1;
    switch (a.role) {
      case ArgRole::Results: values = i > 0 ? record_->arguments[i - 1].list.size() : 0; break;
      case ArgRole::Found:
        // As many as the driver found, within the limit the caller gave (which may be negative).
        values = static_cast<std::size_t>(std::clamp<std::int64_t>(
            status->ibcntl, 0, std::max<std::int64_t>(0, std::min<std::int64_t>(countAfter(i), kMaxListLength))));
        break;
      default:
        if (!abi::fillsOneValue(a.role)) continue;
        break;
    }
    ORVANE_INVARIANT(values <= kMaxListLength);  // a result list is as long as its address list
    TraceOutput& output = addOutput(a.role);
    for (std::size_t k = 0; k < values; ++k) output.values.push_back(element(w, k));
    if (a.role == ArgRole::Found)
      for (std::int64_t& v : output.values) v &= 0xFFFF;
  }
  if (status) noteOpened(*status);
  if (ud && status) followReads(*ud, *status);
  sink_->write(*record_);
  sink_->giveBack(room_);
  room_ = nullptr;
  record_ = nullptr;
}

}  // namespace orvane::iotrace
