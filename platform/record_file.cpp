// What record files do alike on every system: the windows of the mapping
// move along the file as records fill them.
#include "platform/record_file.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace orvane::platform {
namespace {

constexpr std::size_t kLargestWindow = std::size_t{8} << 20;

}  // namespace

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
  unmapWindow();
  if (!mapAt(start, size)) return false;
  windowStart_ = start;
  windowSize_ = size;
  nextWindowSize_ = size >= kLargestWindow ? kLargestWindow : size * 2;
  return true;
}

void RecordFile::stopMapping() noexcept {
  if (!isOpen() || view_ == nullptr) return;
  if (!openedHere()) return leave();
  unmapWindow();
  cutToLength();
}

bool RecordFile::write(const char* data, std::size_t size) {
  if (!isOpen()) return false;
  if (!openedHere()) {
    leave();
    return false;
  }
  if (view_ != nullptr) {
    if (length_ + size <= windowStart_ + windowSize_ || mapWindow(size)) {
      std::memcpy(view_ + (length_ - windowStart_), data, size);
      length_ += size;
      return true;
    }
    // No further window (the disk is full, no address space left): from here
    // the records are written, or the failure is told.
  }
  if (writeDirectly(data, size)) return true;
  close();
  return false;
}

}  // namespace orvane::platform
