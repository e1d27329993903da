// The little else the stand-ins (the host tool, the tests, the drivers) need
// from the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::platform {

// Standard output and error pass bytes unchanged (no CR added before LF).
void useBinaryStandardOutput();

// The folder of the running executable, or "" when the system does not say.
std::string executableFolder();

// The command line the process was started with, as one line of text.
std::string commandLine();

// ".dll" or ".so": how a plugin module's file name ends here.
const char* moduleFileSuffix();

// Why the file at `path` cannot be read as a text file ("is a folder", "is a
// device, not a file", the system's reason); "" when it can.
std::string fileReadProblem(const std::string& path);

// True when the folder exists.
bool folderExists(const std::string& path);

// Sets a variable of this process's environment.
void setEnvironmentVariable(const char* name, const std::string& value);

// A file written in whole records: each write hands its bytes to the
// operating system at once, so that what was written survives the program's
// crash. Left open for the life of the process.
class RecordFile {
 public:
  // Creates the file, or empties it; false with the system's reason in `problem`.
  bool create(const char* path, std::string* problem);
  // All `size` bytes, in one write of the system where it takes them; false when it fails.
  bool write(const char* data, std::size_t size);
  bool isOpen() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace orvane::platform
