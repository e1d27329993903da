#include "capture/real_driver.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "abi/invariant.h"
#include "capture/capture_trace.h"
#include "capture/real_driver_place.h"
#include "platform/library_loader.h"

namespace orvane::capture {
namespace {

// The mutex guards everything but the slots; status is read without it, but only after an entry
// has been obtained.
struct Binding {
  std::mutex mutex;
  bool tried = false;
  platform::LibraryHandle library = nullptr;
  std::uint32_t loadError = 0;
  RealStatus status;
  std::atomic<void*> slots[abi::kDriverEntryCount] = {};
};

Binding& binding() {
  // Never freed, so calls made while the process exits still find it.
  static Binding* b = new Binding;
  return *b;
}

void refuse(Binding& b, std::uint32_t error, const std::string& why) {
  b.loadError = error;
  captureReason("cannot use the real driver: " + why + " (system error " + std::to_string(error) +
                "); every call answers ERR with EDVR");
}

void load(Binding& b, const void* self) {
  b.tried = true;
  b.loadError = platform::kErrorNotEnoughMemory;  // what is left if building a path or a note runs out of memory
  const auto [path, source] = realDriverPlace();
  if (!platform::isFullPath(path.c_str()))
    return refuse(b, platform::kErrorBadPathName, path + source + " is not a full path");
  platform::LibraryHandle library = platform::loadLibraryFile(path.c_str());
  if (library == nullptr) return refuse(b, platform::lastSystemError(), path + source + " cannot be loaded");
  RealStatus status;
  status.ibsta = static_cast<const std::int32_t*>(platform::findExport(library, "user_ibsta"));
  status.iberr = static_cast<const std::int32_t*>(platform::findExport(library, "user_iberr"));
  status.ibcntl = static_cast<const std::int32_t*>(platform::findExport(library, "user_ibcntl"));
  status.ibcnt = static_cast<const std::int32_t*>(platform::findExport(library, "user_ibcnt"));
  if (status.ibcnt == nullptr) status.ibcnt = status.ibcntl;
  if (static_cast<const void*>(status.ibsta) == self) {
    platform::releaseLibrary(library);
    return refuse(b, platform::kErrorModuleNotFound, path + source + " is the capture driver itself");
  }
  if (status.ibsta == nullptr || status.iberr == nullptr || status.ibcntl == nullptr) {
    platform::releaseLibrary(library);
    return refuse(b, platform::kErrorEntryNotFound, path + source + " lacks user_ibsta, user_iberr or user_ibcntl");
  }
  b.status = status;
  b.library = library;
  captureNote("real driver: " + path + source);
}

void* findRealEntry(abi::EntryId entry, const void* self, std::uint32_t* error) {
  Binding& b = binding();
  const auto index = static_cast<std::size_t>(entry);
  if (void* known = b.slots[index].load(std::memory_order_acquire)) return known;
  std::lock_guard<std::mutex> guard(b.mutex);
  if (!b.tried) load(b, self);
  if (b.library == nullptr) {
    *error = b.loadError;
    return nullptr;
  }
  void* address = platform::findExport(b.library, abi::kDriverEntries[index].name);
  if (address == nullptr) {
    *error = platform::kErrorEntryNotFound;
    return nullptr;
  }
  ORVANE_INVARIANT(complete(b.status));  // a slot is filled only from a library with its status variables
  // Pairs with the acquire load above: a thread that sees the address without the lock also sees
  // the status pointers written before it.
  b.slots[index].store(address, std::memory_order_release);
  return address;
}

}  // namespace

void* realEntry(abi::EntryId entry, const void* self, std::uint32_t* error) noexcept {
  try {
    return findRealEntry(entry, self, error);
  } catch (...) {
    // No memory for a path or a note, or no lock: this call answers as a missing driver.
    *error = platform::kErrorNotEnoughMemory;
    return nullptr;
  }
}

const RealStatus& realStatus() { return binding().status; }

}  // namespace orvane::capture
