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

// The lowest address the calling thread's stack may grow down to, or 0 when
// the system does not say.
std::uintptr_t stackLimit();

// Sets a variable of this process's environment.
void setEnvironmentVariable(const char* name, const std::string& value);

// The running process's identity: a forked child has one of its own, and none
// of its parent's threads.
std::uint32_t processId();

// Whether a library's end (the destructors of its static objects) may wait
// for the threads it started. Not on Windows: at the end of the process the
// system has ended them by then, and a library being unloaded holds the
// loader's lock, which the end of a thread takes.
bool libraryEndMayJoinThreads();

}  // namespace orvane::platform
