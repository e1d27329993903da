// Windows loader.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

#include "library_loader.h"

namespace orvane::platform {
namespace {

// Loads `name` from `folder` by full path. False, with nothing tried, when
// the system does not say where the folder is or the path would not fit.
bool loadFromFolder(const char* folder, UINT folderLength, const char* name, HMODULE* library) {
  char path[MAX_PATH];
  const std::size_t nameLength = std::strlen(name);
  if (folderLength == 0 || folderLength + nameLength >= MAX_PATH) return false;
  std::memcpy(path, folder, folderLength);
  std::memcpy(path + folderLength, name, nameLength + 1);
  *library = LoadLibraryA(path);
  return true;
}

// The length of the folder part of a full file name, its last separator included.
UINT folderLengthOf(const char* path, DWORD length) {
  while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
  return length;
}

}  // namespace

LibraryHandle loadSystemLibrary(const char* bareName) {
  // The application's folder, System32 and folders the host added; never the
  // current directory, where a planted copy would run inside the host.
  HMODULE library = LoadLibraryExA(bareName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
  // Systems without the search flags: the same folders by full path. Fixed
  // buffers, as the loader allocates nothing; a failure keeps the error of
  // the last load tried.
  char folder[MAX_PATH];
  bool tried = false;
  const DWORD modulePathLength = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  if (modulePathLength > 0 && modulePathLength < MAX_PATH)
    tried = loadFromFolder(folder, folderLengthOf(folder, modulePathLength), bareName, &library);
  if (library != nullptr) return library;
  UINT systemLength = GetSystemDirectoryA(folder, MAX_PATH - 1);
  if (systemLength > 0 && systemLength < MAX_PATH - 1) {
    folder[systemLength++] = '\\';
    tried = loadFromFolder(folder, systemLength, bareName, &library) || tried;
  }
  if (library == nullptr && !tried) SetLastError(ERROR_MOD_NOT_FOUND);
  return library;
}

LibraryHandle loadLibraryFile(const char* path) { return LoadLibraryA(path); }

void* findExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void releaseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool isLibraryLoaded(const char* bareName) {
  // GetModuleHandle loads nothing and counts no reference.
  const DWORD error = GetLastError();
  const bool loaded = GetModuleHandleA(bareName) != nullptr;
  SetLastError(error);  // a miss is no failure to report
  return loaded;
}

bool addLibrarySearchFolder(const char* folder) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(folder, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring wide;
  for (DWORD i = 0; i < length; ++i) wide += static_cast<wchar_t>(static_cast<unsigned char>(full[i]));
  // Found at run time: an import would keep the module from loading on the
  // very systems the full-path fallback above is for.
  using AddDllDirectoryFunction = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
  const auto addDllDirectory = reinterpret_cast<AddDllDirectoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddDllDirectory")));
  return addDllDirectory != nullptr && addDllDirectory(wide.c_str()) != nullptr;
}

std::string systemLibraryFolder() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH - 1);
  if (length == 0 || length >= MAX_PATH - 1) return {};
  return std::string(folder, length) + "\\";
}

bool isFullPath(const char* path) {
  // C:\path, \\server\path, or \path from the root of the current drive; "C:x" and "x"
  // depend on the current directory.
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]);
  return drive || separator(path[0]);
}

std::uint32_t lastSystemError() { return GetLastError(); }

void setLastSystemError(std::uint32_t code) { SetLastError(code); }

const char* lastLoaderMessage() {
  static char message[512];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      GetLastError(), 0, message, sizeof message, nullptr);
  DWORD end = length < sizeof message ? length : 0;
  while (end > 0 && (message[end - 1] == '\r' || message[end - 1] == '\n' || message[end - 1] == ' ')) --end;
  message[end] = '\0';
  return message;
}

}  // namespace orvane::platform
