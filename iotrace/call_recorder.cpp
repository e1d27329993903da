#include "iotrace/call_recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "abi/gpib_codes.h"

namespace orvane::iotrace {
namespace {

constexpr std::size_t kMaxNameLength = 4096;
constexpr std::size_t kMaxListLength = 256;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Bytes copyBytes(const void* from, std::int64_t count) {
  if (from == nullptr || count <= 0) return {};
  const auto* b = static_cast<const std::uint8_t*>(from);
  return Bytes(b, b + count);
}

std::int64_t element(const ArgumentWord& w, std::size_t index) {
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

}  // namespace

TraceSink::TraceSink(const char* environmentVariable, const char* writer)
    : variable_(environmentVariable), writer_(writer) {}

void TraceSink::open() {
  opened_ = true;
  const char* path = std::getenv(variable_);
  if (path == nullptr || *path == '\0') return;
  json_ = endsWith(path, ".jsonl");
  file_ = std::fopen(path, "wb");  // the same bytes on every platform
  if (file_ != nullptr) {
    // What was recorded, when, and from which program.
    const TraceNote start{wallTimeNow(), std::string(writer_) + ": calls of " + platform::commandLine()};
    std::fputs((json_ ? renderJson(start) : renderText(start)).c_str(), file_);
  } else {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write the trace file %s (%s, from %s); the calls go on without a trace\n",
                 writer_, path, std::strerror(error), variable_);
    std::fflush(stderr);
  }
}

bool TraceSink::active() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!opened_) open();
  return file_ != nullptr;
}

void TraceSink::writeLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!opened_) open();
  if (file_ == nullptr) return;
  std::fputs(line.c_str(), file_);
  std::fflush(file_);  // a trace must survive the program's crash
}

void TraceSink::write(const TraceRecord& record) {
  if (!active()) return;
  writeLine(json_ ? renderJson(record) : renderText(record));
}

void TraceSink::write(const TraceNote& note) {
  if (!active()) return;
  writeLine(json_ ? renderJson(note) : renderText(note));
}

std::uint64_t TraceSink::nextSequence() {
  std::lock_guard<std::mutex> guard(mutex_);
  return ++sequence_;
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

CallRecording::CallRecording(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> arguments,
                             SimulatedClock simulatedClock) {
  if (!sink.active()) return;
  sink_ = &sink;
  entry_ = entry;
  simulatedClock_ = simulatedClock;
  const EntryRoles& roles = entryRoles(entry);
  std::size_t n = 0;
  for (const ArgumentWord& w : arguments)
    if (n < kMaxArguments) words_[n++] = w;
  record_.entry = roles.name;
  record_.wallTime = wallTimeNow();
  record_.thread = TraceSink::threadNumber();
  if (simulatedClock_) record_.simulatedMicros = simulatedClock_();
  for (std::size_t i = 0; i < roles.count && i < n; ++i) {
    TraceArgument a;
    a.role = roles.roles[i];
    a.word = words_[i].word;
    const void* p = words_[i].pointer;
    switch (a.role) {
      case ArgRole::Data:
      case ArgRole::Commands:
        // The count follows the data, as the driver declares it.
        a.bytes = copyBytes(p, i + 1 < n ? words_[i + 1].word : 0);
        break;
      case ArgRole::Name:
        if (p != nullptr) {
          const auto* text = static_cast<const char*>(p);
          std::size_t length = 0;
          while (length < kMaxNameLength && text[length] != '\0') ++length;
          a.bytes = copyBytes(p, static_cast<std::int64_t>(length));
        }
        break;
      case ArgRole::AddressList:
        for (std::size_t k = 0; p != nullptr && k < kMaxListLength; ++k) {
          const std::int64_t address = element(words_[i], k) & 0xFFFF;
          if (address == gpib::NOADDR) break;
          a.list.push_back(address);
        }
        break;
      default:
        break;
    }
    record_.arguments.push_back(std::move(a));
  }
  started_ = std::chrono::steady_clock::now();
}

void CallRecording::finish(std::optional<std::int64_t> result, std::optional<StatusWords> status) {
  if (sink_ == nullptr) return;
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  record_.durationMicros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (simulatedClock_ && record_.simulatedMicros) {
    if (const std::optional<std::int64_t> now = simulatedClock_()) record_.simulatedDurationMicros = *now - *record_.simulatedMicros;
  }
  record_.sequence = sink_->nextSequence();
  record_.result = result;
  if (status) {
    record_.hasStatus = true;
    record_.ibsta = status->ibsta;
    record_.iberr = status->iberr;
    record_.ibcntl = status->ibcntl;
  }
  const bool failed = !status || (status->ibsta & gpib::ERR) != 0;
  const bool complete = status && (status->ibsta & gpib::CMPL) != 0;
  auto countAfter = [&](std::size_t i) { return i + 1 < record_.arguments.size() ? record_.arguments[i + 1].word : 0; };
  std::optional<std::int32_t> ud;
  for (std::size_t i = 0; i < record_.arguments.size(); ++i) {
    const TraceArgument& a = record_.arguments[i];
    const ArgumentWord& w = words_[i];
    if (a.role == ArgRole::Ud) ud = static_cast<std::int32_t>(a.word);
    if (a.role == ArgRole::Buffer && status && w.pointer != nullptr && status->ibcntl > 0)
      record_.received = copyBytes(w.pointer, std::min<std::int64_t>(status->ibcntl, countAfter(i)));
    if (a.role == ArgRole::AsyncBuffer && ud && !failed && w.pointer != nullptr)
      sink_->addPendingRead({*ud, w.pointer, countAfter(i)});
    if (failed || w.pointer == nullptr) continue;
    std::size_t values = 0;
    switch (a.role) {
      case ArgRole::OutValue: case ArgRole::StatusByte: case ArgRole::PollByte: case ArgRole::Lines:
      case ArgRole::OutFlag: case ArgRole::OutStatus: case ArgRole::OutRqs:
        values = 1;
        break;
      case ArgRole::Results:
        values = i > 0 ? record_.arguments[i - 1].list.size() : 0;
        break;
      case ArgRole::Found:
        values = static_cast<std::size_t>(std::clamp<std::int64_t>(status->ibcntl, 0, std::min<std::int64_t>(countAfter(i), kMaxListLength)));
        break;
      default:
        continue;
    }
    TraceOutput output{a.role, {}};
    for (std::size_t k = 0; k < values; ++k) output.values.push_back(element(w, k));
    if (a.role == ArgRole::Found)
      for (std::int64_t& v : output.values) v &= 0xFFFF;
    record_.outputs.push_back(std::move(output));
  }
  // An asynchronous read shows its bytes on the call that sees it complete.
  if (ud && complete && entry_ != abi::EntryId::ibrda) {
    if (const auto read = sink_->takePendingRead(*ud))
      record_.received = copyBytes(read->buffer, std::min<std::int64_t>(std::max(status->ibcntl, 0), read->capacity));
  } else if (ud && complete && entry_ == abi::EntryId::ibrda && !failed) {
    if (const auto read = sink_->takePendingRead(*ud); read && status->ibcntl > 0)
      record_.received = copyBytes(read->buffer, std::min<std::int64_t>(status->ibcntl, read->capacity));
  }
  sink_->write(record_);
}

}  // namespace orvane::iotrace
