// The little else the stand-ins (the host tool, the tests, the drivers) need
// from the platform.
#pragma once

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

// Sets a variable of this process's environment.
void setEnvironmentVariable(const char* name, const std::string& value);

}  // namespace orvane::platform
