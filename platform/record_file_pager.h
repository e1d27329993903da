// The record file's pager: a thread that touches the pages of the mapped
// window ahead of the records, so that the faults that give a file page its
// memory and disk room are taken there, not in the calls that write records.
// Shared by record_file.cpp and the system's part of record files.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/record_file.h"

namespace orvane::platform {

struct RecordFile::Pager {
  // The pager touches at most `kAhead` bytes past the end of the records, and
  // no page within `kGap` bytes of where the writer last said they would end:
  // those are the writer's to fill. The writer tells it again, under its lock,
  // before it copies records past them. So the two never write the same page
  // at once, and every page the pager touched was touched before the writer
  // copies a record into it.
  static constexpr std::uint64_t kAhead = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kGap = std::uint64_t{128} << 10;
  static constexpr std::uint64_t kPage = 4096;
  // How often the pager looks for work while records come, and how many looks
  // find none before it sleeps until woken.
  static constexpr std::chrono::milliseconds kLookEvery{1};
  static constexpr int kLooksBeforeSleep = 200;

  // The first page after records that end at `recordsEnd` that the pager may touch.
  static std::uint64_t firstPageFree(std::uint64_t recordsEnd);
  // Touches pages while there are pages to touch, and waits for records
  // otherwise, until told to stop.
  void run();
  // Whether a page waits to be touched; under `lock`.
  bool hasWork() const;

  // Held while a page is touched, while the writer says where the records end,
  // and while the window changes. All below are under it.
  std::mutex lock;
  std::condition_variable wake;
  // The window (file offsets [windowStart, windowEnd) at `view`), null while
  // it moves or after the end.
  char* view = nullptr;
  std::uint64_t windowStart = 0;
  std::uint64_t windowEnd = 0;
  std::uint64_t touchedTo = 0;  // the file offset up to which the window's pages were touched
  std::uint64_t recordsTo = 0;  // where the writer last said the records would end
  bool sleeping = false;
  bool stop = false;
  bool running = false;       // its code runs: past the system's start of the thread
  std::intptr_t thread = 0;   // the system's handle of the thread
  std::intptr_t library = 0;  // Windows: the library whose code the thread runs, kept loaded for it
};

}  // namespace orvane::platform
