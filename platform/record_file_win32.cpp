// Record files on Windows: a view of a file mapping of a disk file, system
// writes for anything else (a pipe, NUL, a console).
#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/record_file.h"
#include "platform/record_file_pager.h"
#include "platform/system_message_win32.h"

namespace orvane::platform {
namespace {

HANDLE fileOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD WINAPI runPager(void* pager) {
  static_cast<RecordFile::Pager*>(pager)->run();
  return 0;
}

}  // namespace

// 64 KiB as a rule.
std::uint64_t RecordFile::viewGranularity() {
  static const DWORD granularity = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity != 0 ? info.dwAllocationGranularity : DWORD{65536};
  }();
  return granularity;
}

// A Windows process starts with none of its parent's files or mappings.
bool RecordFile::openedHere() const { return true; }

void RecordFile::leave() noexcept { close(); }

bool RecordFile::create(const char* path, std::string* problem, Way way) {
  close();
  // Read access too, which a mapping needs; a file that allows only writing is written.
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kAnyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto open = [&](DWORD sharing) {
    HANDLE file = CreateFileA(path, access, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && access != GENERIC_WRITE) {
      access = GENERIC_WRITE;
      file = CreateFileA(path, access, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return file;
  };
  auto refuse = [&]() {
    const DWORD error = GetLastError();
    // A program that records to the file shares it with readers only.
    *problem = error == ERROR_SHARING_VIOLATION ? "another program is recording to it" : systemMessage(error);
    return false;
  };
  HANDLE file = open(kAnyone);
  if (file == INVALID_HANDLE_VALUE) return refuse();
  const bool regular = GetFileType(file) == FILE_TYPE_DISK;
  if (regular) {
    // Opened again for this program's records alone, before it is emptied: two
    // programs writing over each other's records would leave neither whole.
    // (A device such as NUL stays shared.)
    CloseHandle(file);
    file = open(FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (file == INVALID_HANDLE_VALUE) return refuse();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      refuse();
      CloseHandle(file);
      return false;
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  regular_ = regular;
  path_ = path;
  length_ = 0;
  filePointer_ = 0;
  nextWindowSize_ = 0;
  // Without a mapping (none to be had), every record is written.
  if (way == Way::Mapped && (access & GENERIC_READ) != 0 && regular) mapWindow(0);
  return true;
}

bool RecordFile::mapAt(std::uint64_t start, std::size_t size) {
  // A mapping that reaches to the window's end makes the file that long.
  const std::uint64_t end = start + size;
  const HANDLE mapping = CreateFileMappingA(fileOf(handle_), nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                                            static_cast<DWORD>(end), nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(start >> 32), static_cast<DWORD>(start), size);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  view_ = static_cast<char*>(view);
  return true;
}

void RecordFile::unmapWindow() noexcept {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  view_ = nullptr;
  mapping_ = 0;
  windowSize_ = 0;
}

void RecordFile::shareFromHere() noexcept {
  if (!regular_) return;
  // A handle that may write keeps any other program from recording to the
  // file: let go of, and the file opened again for each record that still comes.
  CloseHandle(fileOf(handle_));
  handle_ = kShared;
  regular_ = false;
}

bool RecordFile::writeDirectly(const char* data, std::size_t size) {
  HANDLE file = fileOf(handle_);
  if (handle_ == kShared) {
    // Opened for this record alone, so that the file stays free for others.
    constexpr DWORD kAnyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    file =
        CreateFileA(path_.c_str(), FILE_APPEND_DATA, kAnyone, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
  } else if (regular_ && filePointer_ != length_) {
    // A disk file at the end of the records, whatever a mapping wrote before:
    // the file's position is moved there once (a write at a given offset costs
    // as much as ten at the position under Wine).
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length_);
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) return false;
    filePointer_ = length_;
  }
  bool whole = true;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      whole = false;
      break;
    }
    data += written;
    size -= written;
    length_ += written;
    filePointer_ += written;
  }
  if (handle_ == kShared) CloseHandle(file);
  return whole;
}

void RecordFile::cutToLength() noexcept {
  if (!regular_) return;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length_);
  if (!SetFilePointerEx(fileOf(handle_), end, nullptr, FILE_BEGIN)) return;
  filePointer_ = length_;
  SetEndOfFile(fileOf(handle_));
}

void RecordFile::close() noexcept {
  if (!isOpen()) return;
  endPager(false);
  unmapWindow();
  cutToLength();
  if (handle_ != kShared) CloseHandle(fileOf(handle_));
  handle_ = kClosed;
  regular_ = false;
  length_ = 0;
  windowStart_ = 0;
}

bool RecordFile::startThread(Pager& pager) {
  HANDLE thread = CreateThread(nullptr, 64 * 1024, runPager, &pager, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  pager.thread = reinterpret_cast<std::intptr_t>(thread);
  return true;
}

bool RecordFile::endThread(Pager& pager, bool atExit) noexcept {
  const HANDLE thread = reinterpret_cast<HANDLE>(pager.thread);
  bool ended;
  if (atExit) {
    // The end of the process (the thread is gone already) or of the library,
    // under the loader's lock: a thread cannot end while it is held, and the
    // library's code is gone once it is let go. The pager, told to stop and
    // not woken, waits where it touches nothing, and is stopped there.
    // What it held then stays held, so the caller keeps the pager.
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, 1000);
    ended = false;
  } else {
    pager.wake.notify_one();
    ended = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
  }
  CloseHandle(thread);
  return ended;
}

}  // namespace orvane::platform
