// The little the host tool needs from the platform beyond loading libraries.
#pragma once

#include <string>

namespace orvane::host {

// Standard output and error pass bytes unchanged (no CR added before LF).
void useBinaryOutput();

// Lets the module's lookup of the driver library by name find the one in
// `folder`, as a host that ships the driver beside itself would arrange.
// False with a reason when it cannot.
bool addDriverFolder(const std::string& folder, std::string* error);

// The file name of a plugin module on this platform: Orvane.dll or Orvane.so.
const char* moduleFileName();

// The folder of the running executable, or "" when the system does not say.
std::string executableFolder();

}  // namespace orvane::host
