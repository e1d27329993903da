/*
 * Asks the Win32 API and the C runtime about the running process, its stack and files. Its
 * systemMessage also words the socket errors of the Winsock code.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/system_message_win32.h"

namespace orvane::platform {

void useBinaryStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::string executableFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A name that does not fit is cut and the length returned is the buffer size, so MAX_PATH means
  // unknown.
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string full(path, length);
  const auto slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string commandLine() { return GetCommandLineA(); }

const char* moduleFileSuffix() { return ".dll"; }

std::string systemMessage(DWORD code) {
  char message[512];
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no arguments
  // to fill them.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                                sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == ' '))
    --length;
  if (length == 0) return "system error " + std::to_string(code);
  // Code 5 with English messages reads "Access is denied. (system error 5)", its line break
  // trimmed above.
  return std::string(message, length) + " (system error " + std::to_string(code) + ")";
}

std::string fileReadProblem(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Checked first because CreateFile refuses a folder with a plain access error, which would hide
  // the cause.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "is a folder, not a file";
  // Sharing write access lets a file that another program is writing be opened, if that program
  // shares it too.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  // NUL, CON, COM1 and the like open as character devices.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return "is a device, not a file";
  return {};
}

bool folderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// _putenv_s removes the variable when the value is empty.
void setEnvironmentVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

std::uint32_t processId() { return GetCurrentProcessId(); }

bool libraryEndMayJoinThreads() { return false; }

std::uintptr_t stackLimit() {
  // The stack is one reservation; its base is the lowest address it may grow to.
  MEMORY_BASIC_INFORMATION region{};
  // region is itself on this thread's stack, so its own address finds the stack's reservation.
  if (VirtualQuery(&region, &region, sizeof region) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(region.AllocationBase);
}

}  // namespace orvane::platform
