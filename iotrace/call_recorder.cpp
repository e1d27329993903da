#include "iotrace/call_recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    } catch (...) { file_ = platform::RecordFile(); }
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
  file_ = platform::RecordFile();
  state_.store(State::Off, std::memory_order_release);
  report(std::string(writer_) + ": cannot write to the trace file " + path_ +
         " any more; the calls go on without a trace\n");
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

std::uint32_t TraceSink::threadNumber() {
  static std::atomic<std::uint32_t> threads{0};
  thread_local const std::uint32_t number = ++threads;
  return number;
}

std::optional<TraceSink::PendingRead> TraceSink::takePendingRead(std::int32_t ud) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->ud != ud) continue;
    PendingRead read = *it;
    pending_.erase(it);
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
}

TraceRecord* TraceSink::takeRoom() {
  if (TraceRecord* spare = spare_.exchange(nullptr, std::memory_order_acquire)) return spare;
  return new TraceRecord;
}

void TraceSink::giveBack(TraceRecord* record) noexcept {
  // Emptied, but its strings and lists keep their room.
  std::string wallTime = std::move(record->wallTime);
  std::vector<TraceArgument> arguments = std::move(record->arguments);
  std::vector<TraceOutput> outputs = std::move(record->outputs);
  *record = TraceRecord{};
  wallTime.clear();
  arguments.clear();
  outputs.clear();
  record->wallTime = std::move(wallTime);
  record->arguments = std::move(arguments);
  record->outputs = std::move(outputs);
  TraceRecord* empty = nullptr;
  if (!spare_.compare_exchange_strong(empty, record, std::memory_order_release)) delete record;
}

void TraceSink::appendWallTime(std::string& out, std::chrono::steady_clock::time_point now) {
  using namespace std::chrono;
  std::lock_guard<std::mutex> guard(clockMutex_);
  if (!clockPair_ || now - clockPair_->steady > seconds(1) || now < clockPair_->steady)
    clockPair_ = ClockPair{now, system_clock::now()};
  const auto wall = clockPair_->wall + duration_cast<system_clock::duration>(now - clockPair_->steady);
  iotrace::appendWallTime(out, wall);
}

CallRecording::CallRecording(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> arguments,
                             SimulatedClock simulatedClock) noexcept {
  if (!sink.active()) return;
  sink_ = &sink;
  entry_ = entry;
  simulatedClock_ = simulatedClock;
  try {
    record_ = sink.takeRoom();
    begin(arguments);
  } catch (...) { leaveOut("no memory for its record"); }
}

CallRecording::~CallRecording() {
  if (record_ != nullptr) sink_->giveBack(record_);
}

Bytes CallRecording::recordedBytes(const void* from, std::int64_t count) {
  if (from == nullptr || count <= 0) return {};
  if (static_cast<std::uint64_t>(count) > kMaxRecordedBytes) {
    count = static_cast<std::int64_t>(kMaxRecordedBytes);
    record_->truncated = true;
  }
  const auto* b = static_cast<const std::uint8_t*>(from);
  return Bytes(b, b + count);
}

void CallRecording::leaveOut(const char* why) noexcept {
  TraceSink* sink = sink_;
  sink_ = nullptr;
  if (record_ != nullptr) sink->giveBack(record_);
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
  record_->arguments.reserve(roles.count);
  for (std::size_t i = 0; i < roles.count && i < n; ++i) {
    TraceArgument& a = record_->arguments.emplace_back();
    a.role = roles.roles[i];
    a.word = words_[i].word;
    const void* p = words_[i].pointer;
    switch (a.role) {
      case ArgRole::Data:
      case ArgRole::Commands:
        // The count follows the data, as the driver declares it.
        a.bytes = recordedBytes(p, i + 1 < n ? words_[i + 1].word : 0);
        break;
      case ArgRole::Name:
        if (p != nullptr) {
          const auto* text = static_cast<const char*>(p);
          std::size_t length = 0;
          while (length < kMaxNameLength && text[length] != '\0') ++length;
          a.bytes = recordedBytes(p, static_cast<std::int64_t>(length));
        }
        break;
      case ArgRole::AddressList:
        for (std::size_t k = 0; p != nullptr && k < kMaxListLength; ++k) {
          const std::int64_t address = element(words_[i], k) & 0xFFFF;
          if (address == gpib::NOADDR) break;
          a.list.push_back(address);
        }
        break;
      default: break;
    }
  }
  started_ = std::chrono::steady_clock::now();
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
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  sink_->appendWallTime(record_->wallTime, started_);
  record_->durationMicros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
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
      record_->received = recordedBytes(w.pointer, std::min<std::int64_t>(status->ibcntl, countAfter(i)));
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
    TraceOutput output{a.role, {}};
    for (std::size_t k = 0; k < values; ++k) output.values.push_back(element(w, k));
    if (a.role == ArgRole::Found)
      for (std::int64_t& v : output.values) v &= 0xFFFF;
    record_->outputs.push_back(std::move(output));
  }
  // An asynchronous read shows its bytes on the call that sees it complete.
  if (ud && complete && entry_ != abi::EntryId::ibrda) {
    if (const auto read = sink_->takePendingRead(*ud))
      record_->received =
          recordedBytes(read->buffer, std::min<std::int64_t>(std::max(status->ibcntl, 0), read->capacity));
  } else if (ud && complete && entry_ == abi::EntryId::ibrda && !failed) {
    if (const auto read = sink_->takePendingRead(*ud); read && status->ibcntl > 0)
      record_->received = recordedBytes(read->buffer, std::min<std::int64_t>(status->ibcntl, read->capacity));
  }
  sink_->write(*record_);
  sink_->giveBack(record_);
  record_ = nullptr;
}

}  // namespace orvane::iotrace
