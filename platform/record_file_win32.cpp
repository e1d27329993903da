// Record files on Windows: a view of a file mapping of a disk file, system
// writes for anything else (a pipe, NUL, a console).
#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/record_file.h"
#include "platform/record_file_guard.h"
#include "platform/record_file_pager.h"
#include "platform/system_message_win32.h"

namespace orvane::platform {
namespace {

HANDLE fileOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD WINAPI runPager(void* argument) {
  auto& pager = *static_cast<RecordFile::Pager*>(argument);
  pager.run();
  // Lets go of the library and ends without running another instruction of it.
  FreeLibraryAndExitThread(reinterpret_cast<HMODULE>(pager.library), 0);
}

// A fault in a guarded window (an in-page error: the file's storage failed, or
// it was cut short under Wine): zeroed memory of the process's own in its
// place, and the copy goes on there.
LONG CALLBACK onPageError(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if ((record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR && record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  record_guard::Window* window =
      record_guard::windowHolding(reinterpret_cast<const void*>(record.ExceptionInformation[1]));
  if (window == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  char* start = window->start.load(std::memory_order_relaxed);
  const std::size_t size = window->size.load(std::memory_order_relaxed);
  if (!window->lost.load(std::memory_order_relaxed)) {
    UnmapViewOfFile(start);
    void* fresh = VirtualAlloc(start, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (fresh != start) {
      if (fresh != nullptr) VirtualFree(fresh, 0, MEM_RELEASE);
      return EXCEPTION_CONTINUE_SEARCH;
    }
    window->lost.store(true, std::memory_order_release);
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

void* pageErrorHandler = nullptr;

}  // namespace

namespace record_guard {

void installHandler() { pageErrorHandler = AddVectoredExceptionHandler(1, onPageError); }

void removeHandler() noexcept {
  if (pageErrorHandler != nullptr) RemoveVectoredExceptionHandler(pageErrorHandler);
  pageErrorHandler = nullptr;
}

}  // namespace record_guard

bool RecordFile::deleted() const {
  BY_HANDLE_FILE_INFORMATION information;
  return regular_ && GetFileInformationByHandle(fileOf(handle_), &information) && information.nNumberOfLinks == 0;
}

std::string RecordFile::whyLost() const {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(fileOf(handle_), &information)) {
    if (information.nNumberOfLinks == 0) return "the file was deleted";
    const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    if (size < windowStart_ + windowSize_) return "the file was cut short by another program";
  }
  return "the file's storage failed (a full disk, or a share gone)";
}

std::string RecordFile::systemProblem() { return systemMessage(GetLastError()); }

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
  problem_.clear();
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
  // A window lost to a fault is memory of the process's own by now.
  const bool lost = record_guard::lost(guardSlot_);
  record_guard::release(std::exchange(guardSlot_, -1));
  if (view_ != nullptr) lost ? VirtualFree(view_, 0, MEM_RELEASE) : UnmapViewOfFile(view_);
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
  // A file another program cut shorter than the records is not grown again.
  LARGE_INTEGER size;
  if (!GetFileSizeEx(fileOf(handle_), &size) || static_cast<std::uint64_t>(size.QuadPart) < length_) return;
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

// The pager keeps the library its code is in loaded while it runs: a library
// being unloaded may neither wait for a thread to end (a thread ends under the
// loader's lock, which the unloading holds) nor stop one safely. So a program
// that unloads the library while it records unloads it at its end.
bool RecordFile::startThread(Pager& pager) {
  HMODULE library = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&runPager), &library))
    return false;
  pager.library = reinterpret_cast<std::intptr_t>(library);
  HANDLE thread = CreateThread(nullptr, 64 * 1024, runPager, &pager, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    FreeLibrary(library);
    return false;
  }
  pager.thread = reinterpret_cast<std::intptr_t>(thread);
  return true;
}

bool RecordFile::endThread(Pager& pager, bool atExit) noexcept {
  const HANDLE thread = reinterpret_cast<HANDLE>(pager.thread);
  // At the end of the process the system ended the thread before the
  // libraries' ends, maybe while it waited to be woken: waking it then would
  // wait for it for good. Its pager is left as it is.
  if (atExit && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
    CloseHandle(thread);
    return false;
  }
  pager.wake.notify_one();
  // A thread that does not end within a moment at the end of the process is
  // left, with its pager.
  const bool ended = WaitForSingleObject(thread, atExit ? 1000 : INFINITE) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

}  // namespace orvane::platform
