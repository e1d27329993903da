// The mapped windows of record files, known process-wide, so that a fault in
// one of them (the file cut short or deleted by another program, its disk
// full or gone) stops that file's records, not the program: the system's
// fault handler puts zeroed memory of the program's own in place of the
// window, the copy that met the fault completes there, and the file's next
// write sees the window lost. Shared by record_file.cpp and the system's
// part of record files; what a fault handler calls here is safe in one.
#pragma once

#include <atomic>
#include <cstddef>

namespace orvane::platform::record_guard {

struct Window {
  std::atomic<char*> start{nullptr};  // null: a free slot
  std::atomic<std::size_t> size{0};
  std::atomic<bool> lost{false};
};

// A slot for a window mapped at `start`: its index, or -1 when all are taken
// (the window then goes unguarded). The first window taken installs the
// system's fault handler, the last one let go of removes it.
int guard(char* start, std::size_t size);
void release(int slot) noexcept;
bool lost(int slot);
// The window that holds `address`, or null.
Window* windowHolding(const void* address);

// Of the system: the fault handler put in place, and taken away.
void installHandler();
void removeHandler() noexcept;

}  // namespace orvane::platform::record_guard
