#include <windows.h>

#include <new>

#include "platform/guarded_memory.h"

namespace orvane::platform {

GuardedBytes::GuardedBytes(std::size_t size) : size_(size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  const std::size_t pages = (size + page - 1) / page;
  mapped_ = (pages + 1) * page;
  void* mapping = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) throw std::bad_alloc();
  mapping_ = mapping;
  auto* guard = static_cast<std::uint8_t*>(mapping) + pages * page;
  DWORD before = 0;
  if (!VirtualProtect(guard, page, PAGE_NOACCESS, &before)) {
    VirtualFree(mapping, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  data_ = guard - size;
}

GuardedBytes::~GuardedBytes() { VirtualFree(mapping_, 0, MEM_RELEASE); }

}  // namespace orvane::platform
