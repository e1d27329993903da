// Windows loader.
#include <windows.h>

#include <string>

#include "library_loader.h"

namespace orvane::platform {
namespace {

std::string folderOf(const char* path) {
  std::string folder(path);
  const auto slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string applicationFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return folderOf(path);
}

std::string systemFolder() {
  char path[MAX_PATH];
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path) + "\\";
}

}  // namespace

LibraryHandle loadSystemLibrary(const char* bareName) {
  // The application's folder, System32 and folders the host added; never the
  // current directory, where a planted copy would run inside the host.
  HMODULE library = LoadLibraryExA(bareName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
  // Systems without the search flags: the same folders by full path.
  for (const std::string& folder : {applicationFolder(), systemFolder()}) {
    if (folder.empty()) continue;
    library = LoadLibraryA((folder + bareName).c_str());
    if (library != nullptr) return library;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

LibraryHandle loadLibraryFile(const char* path) { return LoadLibraryA(path); }

void* findExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void releaseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool addLibrarySearchFolder(const char* folder) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(folder, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring wide;
  for (DWORD i = 0; i < length; ++i) wide += static_cast<wchar_t>(static_cast<unsigned char>(full[i]));
  return AddDllDirectory(wide.c_str()) != nullptr;
}

std::uint32_t lastSystemError() { return GetLastError(); }

}  // namespace orvane::platform
