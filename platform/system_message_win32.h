// The system's text for an error code, for the Windows files of platform/ alone.
#pragma once

#include <windows.h>

#include <string>

namespace orvane::platform {

// "The system cannot find the file specified. (system error 2)".
std::string systemMessage(DWORD code);

}  // namespace orvane::platform
