/*
 * Gives the host its Windows services: output without changed line ends, a further folder for
 * library lookups, and the program's own folder. Path buffers hold MAX_PATH characters, and a
 * returned length of that or more counts as failure, because the path did not fit.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "host/platform/host_platform.h"

namespace orvane::host {

void useBinaryOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool addDriverFolder(const std::string& folder, std::string* error) {
  char full[MAX_PATH];
  // AddDllDirectory accepts absolute paths only, so a relative folder is completed first.
  const DWORD length = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) {
    *error = "cannot use the folder " + folder;
    return false;
  }
  std::wstring wide;
  for (DWORD i = 0; i < length; ++i) wide += static_cast<wchar_t>(static_cast<unsigned char>(full[i]));
  if (AddDllDirectory(wide.c_str()) == nullptr) {
    *error = "cannot add " + std::string(full) + " to the library search (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

const char* moduleFileName() { return "Orvane.dll"; }

std::string executableFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string full(path, length);
  // Windows paths may use either separator; C:\tools\host.exe gives C:\tools.
  const auto slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

}  // namespace orvane::host
