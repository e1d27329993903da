// Record files on POSIX: a shared mapping of a regular file, system writes
// for anything else. 64-bit file offsets on 32-bit builds too.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/record_file.h"
#include "platform/record_file_guard.h"
#include "platform/record_file_pager.h"

namespace orvane::platform {
namespace {

// Processes forked by this one: a child that counts more than when a file was
// opened is not the process that opened it.
std::atomic<std::uint32_t> forks{0};

void countFork() { forks.fetch_add(1, std::memory_order_relaxed); }

struct sigaction programsBusAction {};  // what the program had for SIGBUS before

// A fault in a guarded window: zeroed memory of the process's own in its
// place, in one step, and the copy goes on there. Any other SIGBUS goes
// where the program would have it go.
void onBusError(int signal, siginfo_t* info, void* context) {
  if (record_guard::Window* window = record_guard::windowHolding(info->si_addr)) {
    char* start = window->start.load(std::memory_order_relaxed);
    const std::size_t size = window->size.load(std::memory_order_relaxed);
    if (mmap(start, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      window->lost.store(true, std::memory_order_release);
      return;
    }
  }
  if ((programsBusAction.sa_flags & SA_SIGINFO) != 0 && programsBusAction.sa_sigaction != nullptr)
    return programsBusAction.sa_sigaction(signal, info, context);
  if (programsBusAction.sa_handler == SIG_IGN) return;
  if (programsBusAction.sa_handler != SIG_DFL && programsBusAction.sa_handler != nullptr)
    return programsBusAction.sa_handler(signal);
  // The default: the program ends as it would have, once this handler returns.
  sigaction(SIGBUS, &programsBusAction, nullptr);
  raise(SIGBUS);
}

}  // namespace

namespace record_guard {

void installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &programsBusAction);
}

void removeHandler() noexcept {
  // Left as it is when the program put another one in its place since.
  struct sigaction now {};
  if (sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == onBusError)
    sigaction(SIGBUS, &programsBusAction, nullptr);
}

}  // namespace record_guard

bool RecordFile::deleted() const {
  struct stat status {};
  return regular_ && fstat(static_cast<int>(handle_), &status) == 0 && status.st_nlink == 0;
}

std::string RecordFile::whyLost() const {
  struct stat status {};
  if (fstat(static_cast<int>(handle_), &status) == 0) {
    if (status.st_nlink == 0) return "the file was deleted";
    if (static_cast<std::uint64_t>(status.st_size) < windowStart_ + windowSize_)
      return "the file was cut short by another program";
  }
  return "the file's storage failed (a full disk, or a file system gone)";
}

std::string RecordFile::systemProblem() { return std::strerror(errno); }

bool RecordFile::openedHere() const { return forks.load(std::memory_order_relaxed) == forks_; }

void RecordFile::leave() noexcept {
  // The parent's pager, and its thread, which a child does not have: let go of as they are.
  pager_ = nullptr;
  record_guard::release(std::exchange(guardSlot_, -1));
  if (view_ != nullptr) munmap(view_, windowSize_);
  if (isOpen()) ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  view_ = nullptr;
  windowSize_ = 0;
  regular_ = false;
  length_ = 0;
  windowStart_ = 0;
}

std::uint64_t RecordFile::viewGranularity() {
  static const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

bool RecordFile::create(const char* path, std::string* problem, Way way) {
  close();
  problem_.clear();
  static const bool counting = pthread_atfork(nullptr, nullptr, countFork) == 0;
  (void)counting;
  // Read access too, which a mapping needs; a file that allows only writing is written.
  bool readable = true;
  int file = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0 && errno == EACCES) {
    readable = false;
    file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (file < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  struct stat status {};
  const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  if (regular) {
    // Taken before the file is emptied: two programs writing their records
    // over each other's would leave neither recording whole. A file system
    // without locks records as before, unguarded.
    if (flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      *problem = "another program is recording to it";
      ::close(file);
      return false;
    }
    if (ftruncate(file, 0) != 0) {
      *problem = std::strerror(errno);
      ::close(file);
      return false;
    }
  }
  handle_ = file;
  regular_ = regular;
  length_ = 0;
  nextWindowSize_ = 0;
  forks_ = forks.load(std::memory_order_relaxed);
  // Without a mapping (none to be had), every record is written.
  if (way == Way::Mapped && readable && regular) mapWindow(0);
  return true;
}

bool RecordFile::mapAt(std::uint64_t start, std::size_t size) {
  const int file = static_cast<int>(handle_);
  // The blocks of the whole window now, so that a full disk shows here, not as
  // a fault in the middle of a copy.
  if (posix_fallocate(file, static_cast<off_t>(start), static_cast<off_t>(size)) != 0) return false;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, static_cast<off_t>(start));
  if (view == MAP_FAILED) return false;
  view_ = static_cast<char*>(view);
  return true;
}

void RecordFile::unmapWindow() noexcept {
  if (view_ == nullptr) return;
  record_guard::release(std::exchange(guardSlot_, -1));
  munmap(view_, windowSize_);
  view_ = nullptr;
  windowSize_ = 0;
}

bool RecordFile::writeDirectly(const char* data, std::size_t size) {
  const int file = static_cast<int>(handle_);
  while (size > 0) {
    // A regular file at the end of the records, whatever a mapping did before.
    const ssize_t written =
        regular_ ? ::pwrite(file, data, size, static_cast<off_t>(length_)) : ::write(file, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    length_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

void RecordFile::shareFromHere() noexcept {
  if (!regular_) return;
  const int file = static_cast<int>(handle_);
  // Appended from here on, whoever records to it next.
  const int flags = fcntl(file, F_GETFL);
  if (flags != -1) fcntl(file, F_SETFL, flags | O_APPEND);
  flock(file, LOCK_UN);
  regular_ = false;
}

void RecordFile::cutToLength() noexcept {
  if (!regular_) return;
  // A file another program cut shorter than the records is not grown again.
  struct stat status {};
  if (fstat(static_cast<int>(handle_), &status) != 0 || static_cast<std::uint64_t>(status.st_size) < length_) return;
  while (ftruncate(static_cast<int>(handle_), static_cast<off_t>(length_)) != 0 && errno == EINTR) {}
}

void RecordFile::close() noexcept {
  if (!isOpen()) return;
  // A forked child's exit must not cut the file its parent goes on recording to.
  if (!openedHere()) return leave();
  endPager(false);
  unmapWindow();
  cutToLength();
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
  regular_ = false;
  length_ = 0;
  windowStart_ = 0;
}

bool RecordFile::startThread(Pager& pager) {
  // The pager takes none of the program's signals but the fault of a window
  // that lost its file, which a blocked SIGBUS would make fatal.
  sigset_t all, before;
  sigfillset(&all);
  sigdelset(&all, SIGBUS);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const bool started = pthread_create(
                           &thread, nullptr,
                           [](void* p) -> void* {
                             static_cast<Pager*>(p)->run();
                             return nullptr;
                           },
                           &pager) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) pager.thread = static_cast<std::intptr_t>(thread);
  return started;
}

// Woken and waited for, at the end of the process too: a library's code stays
// until the thread is joined.
bool RecordFile::endThread(Pager& pager, bool /*atExit*/) noexcept {
  pager.wake.notify_one();
  return pthread_join(static_cast<pthread_t>(pager.thread), nullptr) == 0;
}

}  // namespace orvane::platform
