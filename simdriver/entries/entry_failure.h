// What an entry answers when its work threw (no thread to start, no memory):
// ERR with EDVR, like a driver whose system call failed, and a note in the
// trace saying why. Nothing leaves an entry of the library.
#pragma once

#include <atomic>
#include <cstdint>

#include "abi/driver_entries.h"

namespace orvane::sim {

// Called in a catch block: records ERR, EDVR and in ibcntl the system's error
// number (ENOMEM for memory, else 0 when the failure names none) for the
// calling thread and the process, notes the failure in the trace, and returns
// the status word. Never throws.
std::int32_t failedWork(const char* what) noexcept;
// Called in a catch block: "GPIB-32 simulator: `what` failed: why" in the
// trace, with " (EDVR)" after it for a call that answers EDVR, if there is
// memory for it.
void noteFailure(const char* what, bool answersEdvr) noexcept;

// The answer of an entry whose work threw, by its form.
template <abi::EntryForm F>
abi::FormResultT<F> failedEntry(abi::EntryId id) noexcept {
  const std::int32_t status = failedWork(abi::entryInfo(id).name);
  if constexpr (F == abi::EntryForm::Descriptor) return -1;
  else if constexpr (F == abi::EntryForm::PerThread) return static_cast<std::int32_t>(0xDDDDDEADu);
  else if constexpr (F == abi::EntryForm::Status) return status;
}

// Failures made to happen on purpose. Only tests set them; nothing else in
// the library does, and no export reaches them.
namespace failure_points {
// The next start of an operation's thread fails as on a system out of threads.
inline std::atomic<bool> threadStart{false};
}  // namespace failure_points

}  // namespace orvane::sim
