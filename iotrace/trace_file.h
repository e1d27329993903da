// The file a trace goes to, named by an environment variable and opened at
// the first call. A name ending in ".jsonl" gets JSON Lines, any other the
// text lines. A file that cannot be written is reported once on standard
// error, and the calls go on untraced; so is a variable that names no file,
// when `reportUnset` says a missing trace is worth a word.
//
// Each line is in the operating system's hands before the call that wrote
// it returns (platform::RecordFile), so that a program that crashes loses
// none. Lines are whole, one at a time, whichever threads write them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "iotrace/trace_record.h"
#include "platform/record_file.h"

namespace orvane::iotrace {

class TraceFile {
 public:
  TraceFile(const char* environmentVariable, const char* writer, bool reportUnset);
  bool active() {
    const State state = state_.load(std::memory_order_acquire);
    return state == State::Recording || (state == State::Unopened && openOnce());
  }
  // One line, made by `fill(line, json)` into an empty line while no other
  // line is written: what it numbers is numbered in the order of the file.
  template <class Fill>
  void write(Fill&& fill) {
    if (!active()) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!file_.isOpen()) return;
    line_.clear();
    fill(line_, json_);
    writeLine();
  }
  // The file cut to its lines when the library that holds it is unloaded or
  // the process ends (CutAtExit); lines after it are written with one system
  // write each. A line being written is waited for, a moment at most: a
  // thread that ended while it wrote one (as threads do at a Windows
  // process's end) leaves the file with the zero bytes after its last line
  // that a killed program leaves, which readers take as its end.
  void cutAtExit() noexcept;

 private:
  enum class State { Unopened, Recording, Off };
  bool openOnce();
  void open();
  void writeLine();  // line_, under mutex_
  const char* variable_;
  const char* writer_;
  bool reportUnset_;
  std::atomic<State> state_{State::Unopened};
  std::mutex mutex_;
  bool json_ = false;
  platform::RecordFile file_;
  std::string path_;
  std::string line_;  // the line being written, its room kept from call to call
};

}  // namespace orvane::iotrace
