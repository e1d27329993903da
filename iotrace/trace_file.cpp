#include "iotrace/trace_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/process.h"

namespace orvane::iotrace {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void report(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

TraceFile::TraceFile(const char* environmentVariable, const char* writer, bool reportUnset)
    : variable_(environmentVariable), writer_(writer), reportUnset_(reportUnset) {}

bool TraceFile::openOnce() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (state_.load(std::memory_order_relaxed) == State::Unopened) {
    try {
      open();
    } catch (...) { file_.close(); }
    state_.store(file_.isOpen() ? State::Recording : State::Off, std::memory_order_release);
  }
  return state_.load(std::memory_order_relaxed) == State::Recording;
}

void TraceFile::open() {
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

void TraceFile::writeLine() {
  if (file_.write(line_.data(), line_.size())) return;
  // A disk that is full or gone: said once, and the calls go on unrecorded.
  file_.close();
  state_.store(State::Off, std::memory_order_release);
  report(std::string(writer_) + ": cannot write to the trace file " + path_ + " any more (" + file_.problem() +
         "); the calls go on without a trace\n");
}

void TraceFile::cutAtExit() noexcept {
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

}  // namespace orvane::iotrace
