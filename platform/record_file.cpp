// What record files do alike on every system: the windows of the mapping
// move along the file as records fill them.
#include "platform/record_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/record_file_guard.h"
#include "platform/record_file_pager.h"

namespace orvane::platform {
namespace {

constexpr std::size_t kLargestWindow = std::size_t{8} << 20;

constexpr int kGuardedWindows = 16;
record_guard::Window guarded[kGuardedWindows];
std::mutex guardLock;  // over taking and letting go of slots, and the handler's life
int guardedCount = 0;

}  // namespace

namespace record_guard {

int guard(char* start, std::size_t size) {
  const std::lock_guard<std::mutex> hold(guardLock);
  for (int i = 0; i < kGuardedWindows; ++i) {
    Window& w = guarded[i];
    if (w.start.load(std::memory_order_relaxed) != nullptr) continue;
    w.lost.store(false, std::memory_order_relaxed);
    w.size.store(size, std::memory_order_relaxed);
    w.start.store(start, std::memory_order_release);
    if (guardedCount++ == 0) installHandler();
    return i;
  }
  return -1;
}

void release(int slot) noexcept {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> hold(guardLock);
  guarded[slot].start.store(nullptr, std::memory_order_release);
  if (--guardedCount == 0) removeHandler();
}

bool lost(int slot) { return slot >= 0 && guarded[slot].lost.load(std::memory_order_acquire); }

Window* windowHolding(const void* address) {
  const auto* at = static_cast<const char*>(address);
  for (Window& w : guarded) {
    const char* start = w.start.load(std::memory_order_acquire);
    if (start != nullptr && at >= start && at < start + w.size.load(std::memory_order_relaxed)) return &w;
  }
  return nullptr;
}

}  // namespace record_guard

RecordFile::RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this == &other) return *this;
  close();
  handle_ = std::exchange(other.handle_, kClosed);
  mapping_ = std::exchange(other.mapping_, 0);
  view_ = std::exchange(other.view_, nullptr);
  windowStart_ = std::exchange(other.windowStart_, 0);
  windowSize_ = std::exchange(other.windowSize_, 0);
  length_ = std::exchange(other.length_, 0);
  filePointer_ = std::exchange(other.filePointer_, 0);
  forks_ = std::exchange(other.forks_, 0);
  nextWindowSize_ = std::exchange(other.nextWindowSize_, 0);
  regular_ = std::exchange(other.regular_, false);
  path_ = std::move(other.path_);
  pager_ = std::exchange(other.pager_, nullptr);
  pagerFreeTo_ = std::exchange(other.pagerFreeTo_, 0);
  guardSlot_ = std::exchange(other.guardSlot_, -1);
  problem_ = std::move(other.problem_);
  return *this;
}

RecordFile::~RecordFile() { close(); }

bool RecordFile::mapWindow(std::size_t needed) {
  // Windows grow from the first one's size to the largest, and are larger where a record needs it.
  constexpr std::size_t kFirstWindow = std::size_t{256} << 10;
  const std::uint64_t start = length_ / viewGranularity() * viewGranularity();
  const std::uint64_t wanted = length_ - start + needed;
  std::size_t size = nextWindowSize_ != 0 ? nextWindowSize_ : kFirstWindow;
  while (size < wanted) {
    if (size > SIZE_MAX / 2) return false;
    size *= 2;
  }
  pausePager();
  unmapWindow();
  if (!mapAt(start, size)) return false;
  guardSlot_ = record_guard::guard(view_, size);
  windowStart_ = start;
  windowSize_ = size;
  nextWindowSize_ = size >= kLargestWindow ? kLargestWindow : size * 2;
  if (pager_ == nullptr) startPager();
  followWindow();
  return true;
}

void RecordFile::stopMapping() noexcept {
  if (!isOpen()) return;
  if (!openedHere()) return leave();
  endPager(true);
  unmapWindow();
  cutToLength();
  shareFromHere();
}

bool RecordFile::write(const char* data, std::size_t size) {
  if (!isOpen()) return false;
  if (!openedHere()) {
    leave();
    return false;
  }
  if (view_ != nullptr) {
    const bool fits = length_ + size <= windowStart_ + windowSize_;
    // A file deleted by another program is noticed as the window moves (a
    // question to the system that costs far more than a record under Wine).
    if (!fits && deleted()) return stop("the file was deleted");
    if (fits || mapWindow(size)) {
      if (length_ + size > pagerFreeTo_) tellPager(length_ + size);
      std::memcpy(view_ + (length_ - windowStart_), data, size);
      length_ += size;
      if (record_guard::lost(guardSlot_)) return stop(whyLost());
      return true;
    }
    // No further window (the disk is full, no address space left): from here
    // the records are written, or the failure is told.
  }
  if (writeDirectly(data, size)) return true;
  if (problem_.empty()) problem_ = systemProblem();
  close();
  return false;
}

bool RecordFile::stop(const std::string& why) {
  problem_ = why;
  close();
  return false;
}

namespace {

// A write to the page that changes none of its bytes: a compare-and-swap of
// zero for zero. The zero bytes past the records stay zero, and a record's
// bytes stay as they are whoever wrote them first.
void touch(char* page) {
  std::atomic_ref<std::uint32_t> word(*reinterpret_cast<std::uint32_t*>(page));
  std::uint32_t zero = 0;
  word.compare_exchange_strong(zero, 0, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t RecordFile::Pager::firstPageFree(std::uint64_t recordsEnd) {
  return (recordsEnd + kGap + kPage - 1) / kPage * kPage;
}

bool RecordFile::Pager::hasWork() const {
  return view != nullptr && std::max(touchedTo, firstPageFree(recordsTo)) < std::min(windowEnd, recordsTo + kAhead);
}

void RecordFile::Pager::run() {
  std::unique_lock<std::mutex> guard(lock);
  running = true;
  wake.notify_all();
  int idle = 0;
  while (!stop) {
    if (hasWork()) {
      const std::uint64_t page = std::max(touchedTo, firstPageFree(recordsTo));
      touch(view + (page - windowStart));
      touchedTo = page + kPage;
      idle = 0;
      // The writer may come for the lock between two pages.
      guard.unlock();
      guard.lock();
      continue;
    }
    // Waking a thread costs a system call (under Wine a call to its server),
    // which a record must not pay: while records come, the pager looks for
    // work now and then; after a while without any it sleeps until woken.
    if (++idle < kLooksBeforeSleep) {
      guard.unlock();
      std::this_thread::sleep_for(kLookEvery);
      guard.lock();
      continue;
    }
    sleeping = true;
    wake.wait(guard, [&] { return stop || !sleeping; });
    idle = 0;
  }
}

void RecordFile::startPager() {
  // Without a pager (no memory or no thread to be had) the records go on as
  // well, each meeting the faults of its pages.
  pager_ = new (std::nothrow) Pager;
  if (pager_ != nullptr && !startThread(*pager_)) {
    delete pager_;
    pager_ = nullptr;
    return;
  }
  // Until its code runs, a new thread may still be in the system's start of
  // it (the C library's, a sanitizer's), holding their locks: a program that
  // forks then would leave them held in its child for good.
  if (pager_ != nullptr) {
    std::unique_lock<std::mutex> guard(pager_->lock);
    pager_->wake.wait(guard, [this] { return pager_->running; });
  }
}

void RecordFile::tellPager(std::uint64_t recordsEnd) {
  if (pager_ == nullptr) {
    pagerFreeTo_ = UINT64_MAX;
    return;
  }
  // Under the pager's lock: every page it touched before is touched before
  // the records are copied there, and from now on it touches none below the
  // new limit.
  const std::lock_guard<std::mutex> guard(pager_->lock);
  pager_->recordsTo = recordsEnd;
  pagerFreeTo_ = Pager::firstPageFree(recordsEnd);
  if (pager_->sleeping) {
    pager_->sleeping = false;
    pager_->wake.notify_one();
  }
}

void RecordFile::pausePager() {
  if (pager_ == nullptr) return;
  const std::lock_guard<std::mutex> guard(pager_->lock);
  pager_->view = nullptr;
}

void RecordFile::followWindow() {
  if (pager_ != nullptr) {
    const std::lock_guard<std::mutex> guard(pager_->lock);
    pager_->view = view_;
    pager_->windowStart = windowStart_;
    pager_->windowEnd = windowStart_ + windowSize_;
    // Pages touched through the last window are touched again through this one.
    pager_->touchedTo = length_ / Pager::kPage * Pager::kPage;
  }
  tellPager(length_);
}

void RecordFile::endPager(bool atExit) noexcept {
  if (pager_ == nullptr) return;
  Pager& pager = *pager_;
  pager_ = nullptr;
  // At the end of a process a pager that the system ended while it touched a
  // page holds its lock for good: it is given a moment, then left as it is.
  std::unique_lock<std::mutex> guard(pager.lock, std::defer_lock);
  if (atExit) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!guard.try_lock() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!guard.owns_lock()) return;
  } else {
    guard.lock();
  }
  pager.stop = true;
  pager.view = nullptr;
  pager.sleeping = false;
  guard.unlock();
  // A pager whose thread did not end is kept: the thread may still use it.
  if (endThread(pager, atExit)) delete &pager;
}

}  // namespace orvane::platform
