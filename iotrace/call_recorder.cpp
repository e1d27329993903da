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

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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

// Bytes a record no longer shows, their room kept for the next call that has
// some: a reset would free them, and that call allocate them again.
void setAside(std::optional<Bytes>& bytes, Bytes& room) noexcept {
  if (!bytes) return;
  room = std::move(*bytes);
  bytes.reset();
}

Bytes& takeUp(std::optional<Bytes>& bytes, Bytes& room) {
  if (!bytes) bytes.emplace(std::move(room));
  return *bytes;
}

void report(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

TraceSink::TraceSink(const char* environmentVariable, const char* writer, bool reportUnset)
    : variable_(environmentVariable), writer_(writer), reportUnset_(reportUnset) {}

bool TraceSink::openOnce() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (state_.load(std::memory_order_relaxed) == State::Unopened) {
    try {
      open();
    } catch (...) { file_.close(); }
    state_.store(file_.isOpen() ? State::Recording : State::Off, std::memory_order_release);
  }
  return state_.load(std::memory_order_relaxed) == State::Recording;
}

void TraceSink::open() {
  const char* path = std::getenv(variable_);
  if (path == nullptr || *path == '\0') {
    if (reportUnset_)
      report(std::string(writer_) + ": " + variable_ + " names no file to record to; the calls go on unrecorded\n");
    return;
  }
  path_ = path;
  json_ = endsWith(path_, ".jsonl");
  std::string problem;
  if (!file_.create(path, &problem)) {
    report(std::string(writer_) + ": cannot write the trace file " + path_ + " (" + problem + ", from " + variable_ +
           "); the calls go on without a trace\n");
    return;
  }
  // What was recorded, when, and from which program.
  const TraceNote start{wallTimeNow(), std::string(writer_) + ": calls of " + platform::commandLine()};
  line_.clear();
  json_ ? appendJson(line_, start) : appendText(line_, start);
  writeLine();
}

void TraceSink::writeLine() {
  if (file_.write(line_.data(), line_.size())) return;
  // A disk that is full or gone: said once, and the calls go on unrecorded.
  file_.close();
  state_.store(State::Off, std::memory_order_release);
  report(std::string(writer_) + ": cannot write to the trace file " + path_ + " any more (" + file_.problem() +
         "); the calls go on without a trace\n");
}

void TraceSink::write(TraceRecord& record) {
  if (!active()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.isOpen()) return;
  record.sequence = ++sequence_;
  line_.clear();
  json_ ? appendJson(line_, record) : appendText(line_, record);
  writeLine();
}

void TraceSink::write(const TraceNote& note) {
  if (!active()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.isOpen()) return;
  line_.clear();
  json_ ? appendJson(line_, note) : appendText(line_, note);
  writeLine();
}

void TraceSink::cutAtExit() noexcept {
  using namespace std::chrono;
  const auto giveUp = steady_clock::now() + milliseconds(200);
  std::unique_lock<std::mutex> guard(mutex_, std::defer_lock);
  while (!guard.try_lock()) {
    if (steady_clock::now() > giveUp) return;
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Not opened yet: no call is recorded from now on.
  if (state_.load(std::memory_order_relaxed) == State::Unopened) state_.store(State::Off, std::memory_order_release);
  file_.stopMapping();
}

std::uint32_t TraceSink::threadNumber() {
  static std::atomic<std::uint32_t> threads{0};
  // Zero until the thread's first call: a thread_local with a constant
  // initial value costs one lookup where mingw's emulated TLS takes a lock.
  thread_local std::uint32_t number = 0;
  if (number == 0) number = ++threads;
  return number;
}

std::optional<TraceSink::PendingRead> TraceSink::takePendingRead(std::int32_t ud) {
  // Most calls that complete have no read outstanding: they take no lock.
  if (!anyPending_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->ud != ud) continue;
    PendingRead read = *it;
    pending_.erase(it);
    anyPending_.store(!pending_.empty(), std::memory_order_release);
    return read;
  }
  return std::nullopt;
}

void TraceSink::addPendingRead(const PendingRead& read) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (PendingRead& p : pending_)
    if (p.ud == read.ud) {
      p = read;
      return;
    }
  pending_.push_back(read);
  anyPending_.store(true, std::memory_order_release);
}

TraceSink::Room* TraceSink::takeRoom() {
  if (Room* spare = spare_.exchange(nullptr, std::memory_order_acquire)) return spare;
  return new Room;
}

void TraceSink::giveBack(Room* room) noexcept {
  // Emptied field by field, its strings and lists keeping their room (a
  // fresh record assigned over it costs as much as the rest of the call).
  TraceRecord& r = room->record;
  r.sequence = 0;
  r.wallTime.clear();
  r.durationMicros = 0;
  r.simulatedMicros.reset();
  r.simulatedDurationMicros.reset();
  r.thread = 0;
  r.entry.clear();
  r.result.reset();
  r.hasStatus = false;
  r.ibsta = r.iberr = r.ibcntl = 0;
  setAside(r.received, room->received);
  // Of its outputs and those kept from before, the larger set is kept: the
  // room of the values of the next calls' outputs.
  if (r.outputs.size() > room->outputs.size()) r.outputs.swap(room->outputs);
  r.outputs.clear();
  r.found.reset();
  r.truncated = false;
  Room* empty = nullptr;
  if (!spare_.compare_exchange_strong(empty, room, std::memory_order_release)) delete room;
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
    const void* p = words_[i].pointer;
    switch (a.role) {
      case ArgRole::Data:
      case ArgRole::Commands:
        // The count follows the data, as the driver declares it.
        keepBytes(i, p, i + 1 < n ? words_[i + 1].word : 0);
        break;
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
  started_ = std::chrono::system_clock::now();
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
  const bool complete = status && (status->ibsta & gpib::CMPL) != 0;
  auto countAfter = [&](std::size_t i) {
    return i + 1 < record_->arguments.size() ? record_->arguments[i + 1].word : 0;
  };
  std::optional<std::int32_t> ud;
  // One argument per word taken (words_ holds at most kMaxArguments).
  ORVANE_INVARIANT(record_->arguments.size() <= kMaxArguments);
  for (std::size_t i = 0; i < record_->arguments.size(); ++i) {
    const TraceArgument& a = record_->arguments[i];
    const ArgumentWord& w = words_[i];
    if (a.role == ArgRole::Ud) ud = static_cast<std::int32_t>(a.word);
    if (a.role == ArgRole::Buffer && status && w.pointer != nullptr && status->ibcntl > 0)
      keepReceived(w.pointer, std::min<std::int64_t>(status->ibcntl, countAfter(i)));
    if (a.role == ArgRole::AsyncBuffer && ud && !failed && w.pointer != nullptr)
      sink_->addPendingRead({*ud, w.pointer, countAfter(i)});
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
  // An asynchronous read shows its bytes on the call that sees it complete.
  if (ud && complete && entry_ != abi::EntryId::ibrda) {
    if (const auto read = sink_->takePendingRead(*ud))
      keepReceived(read->buffer, std::min<std::int64_t>(std::max(status->ibcntl, 0), read->capacity));
  } else if (ud && complete && entry_ == abi::EntryId::ibrda && !failed) {
    if (const auto read = sink_->takePendingRead(*ud); read && status->ibcntl > 0)
      keepReceived(read->buffer, std::min<std::int64_t>(status->ibcntl, read->capacity));
  }
  sink_->write(*record_);
  sink_->giveBack(room_);
  room_ = nullptr;
  record_ = nullptr;
}

}  // namespace orvane::iotrace
