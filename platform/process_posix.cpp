/*
 * Looks up facts about the running process, its stack and files through /proc, stat and the
 * pthread calls.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

namespace orvane::platform {

// Nothing to switch: POSIX streams do not translate line ends.
void useBinaryStandardOutput() {}

std::string executableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator and cuts a long target without saying so; a result that fills the
  // buffer may be cut and counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string full(path, static_cast<std::size_t>(length));
  const auto slash = full.find_last_of('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string commandLine() {
  std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (file == nullptr) return {};
  std::string line;
  // Each argument ends in a zero byte, so tool and -v are read as "tool -v " and the last space is
  // trimmed below.
  for (int c; (c = std::fgetc(file)) != EOF;) line += c == '\0' ? ' ' : static_cast<char>(c);
  std::fclose(file);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

const char* moduleFileSuffix() { return ".so"; }

std::string fileReadProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "is a folder, not a file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISSOCK(status.st_mode)) return "is a device, not a file";
  // Opening is the real test of permission. O_NONBLOCK keeps a named pipe with no writer, which
  // passes the checks above, from holding the call.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (file < 0) return std::strerror(errno);
  close(file);
  return {};
}

bool folderExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void setEnvironmentVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }

bool libraryEndMayJoinThreads() { return true; }

std::uintptr_t stackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
  // pthread_getattr_np may allocate, so the attributes are released even when the stack is not
  // known.
  pthread_attr_destroy(&attributes);
  return known ? reinterpret_cast<std::uintptr_t>(lowest) : 0;
}

}  // namespace orvane::platform
