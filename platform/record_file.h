// A file written in whole records that survive the program's crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::platform {

// Each record is in the operating system's hands when `write` returns, so
// that a program that crashes or is killed loses none of the records written.
//
// A regular file is written through a shared mapping of it: a record is a
// copy into the system's page cache, without a system call. The file grows in
// large steps and is cut to the length written when closed; until then, and
// for good after a kill, it ends in zero bytes after the last record.
// Anything else (a pipe, a device) gets one system write per record.
//
// The first write to a page of the file costs a fault that gives it a page of
// memory and room on the disk: several microseconds, far more than the copy of
// the records in it. A thread of the file's own touches the pages ahead of the
// records, so that writes rarely meet a fault.
//
// One program records to a file at a time: a file another program holds open
// for its records is refused. A child process that a recording program
// forked shares its file and mapping, and leaves both to it: the child's
// writes fail, and its close leaves the file as it is.
class RecordFile {
 public:
  enum class Way {
    Mapped,   // through a mapping where the file allows it
    Written,  // one system write per record
  };

  RecordFile() = default;
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Creates the file, or empties it; false with the reason in `problem`.
  bool create(const char* path, std::string* problem, Way way = Way::Mapped);
  // All `size` bytes after those written before; false when they cannot be
  // kept (the disk is full, the file is gone), and the file is then closed,
  // with the reason in problem(). Whatever happens to the file meanwhile (cut
  // short, deleted, its disk full or gone), the program goes on: a mapped
  // window that faults is put out of the way (record_file_guard.h).
  bool write(const char* data, std::size_t size);
  // Why the file was closed by a write that failed ("" before).
  const std::string& problem() const { return problem_; }
  // Cuts the file to the length written and closes it.
  void close() noexcept;
  // Cuts the file to the length written and writes the records from here on
  // with one system write each, added at its end: for the end of the process
  // or of the library, when the code that would close the file may be gone
  // before the last record comes. The file is no longer this program's alone,
  // so that the library loaded again may record to it afresh.
  void stopMapping() noexcept;
  bool isOpen() const { return handle_ != kClosed; }
  bool isMapped() const { return view_ != nullptr; }
  struct Pager;  // record_file_pager.h

 private:
  bool mapWindow(std::size_t needed);  // a window that holds `needed` more bytes from length_
  // Of the system: views begin at multiples of this; the window of `size`
  // bytes at `start`, the file grown to hold it; and the window let go.
  static std::uint64_t viewGranularity();
  bool mapAt(std::uint64_t start, std::size_t size);
  void unmapWindow() noexcept;
  void cutToLength() noexcept;  // the zero bytes after the records go
  // The file left to others as well, its records from here on added at its end.
  void shareFromHere() noexcept;
  bool writeDirectly(const char* data, std::size_t size);
  // Closes the file, which the records can no longer reach, for `why`.
  bool stop(const std::string& why);
  // Of the system: whether the file was deleted; why its window was lost (cut
  // short, deleted, storage that failed); the reason of the last system call that failed.
  bool deleted() const;
  std::string whyLost() const;
  static std::string systemProblem();
  // Whether this process opened the file (not a child forked since), and the
  // file let go of, as it is, in a process that did not.
  bool openedHere() const;
  void leave() noexcept;
  // The thread that touches the pages ahead of the records: started with the
  // first window, told where the records will end now and then, paused while
  // the window moves, and ended before the last window is let go. At the end of
  // the process (`atExit`) it may already be gone, or be stopped where it is.
  void startPager();
  void tellPager(std::uint64_t recordsEnd);
  void pausePager();
  void followWindow();
  void endPager(bool atExit) noexcept;
  // Of the system: a thread running `pager`, and its end, woken and waited
  // for (false when it did not end in time at the end of the process: then
  // the pager is left as it is).
  static bool startThread(Pager& pager);
  static bool endThread(Pager& pager, bool atExit) noexcept;

  static constexpr std::intptr_t kClosed = -1;
  static constexpr std::intptr_t kShared = -2;  // Windows: let go of, opened again for each record
  std::intptr_t handle_ = kClosed;
  std::intptr_t mapping_ = 0;  // Windows: the file mapping object of the window
  char* view_ = nullptr;       // the window, mapped at file offset windowStart_
  std::uint64_t windowStart_ = 0;
  std::size_t windowSize_ = 0;
  std::uint64_t length_ = 0;       // bytes written so far
  std::uint64_t filePointer_ = 0;  // Windows: where the file's own position stands
  std::uint32_t forks_ = 0;        // POSIX: the processes forked before the file was opened
  std::size_t nextWindowSize_ = 0;
  bool regular_ = false;  // a file on a disk, which has a length to cut and offsets to write at
  std::string path_;      // Windows: where to open it again once shared
  Pager* pager_ = nullptr;
  std::uint64_t pagerFreeTo_ = 0;  // records end before this without a word to the pager
  int guardSlot_ = -1;             // of the window (record_file_guard.h)
  std::string problem_;
};

}  // namespace orvane::platform
