#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/guarded_memory.h"

namespace orvane::platform {

GuardedBytes::GuardedBytes(std::size_t size) : size_(size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (size + page - 1) / page;
  mapped_ = (pages + 1) * page;
  void* mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = mapping;
  auto* guard = static_cast<std::uint8_t*>(mapping) + pages * page;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    munmap(mapping, mapped_);
    throw std::bad_alloc();
  }
  data_ = guard - size;
}

GuardedBytes::~GuardedBytes() { munmap(mapping_, mapped_); }

}  // namespace orvane::platform
