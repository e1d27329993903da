// The one interface to the platform's library loader.
//
// Windows and POSIX each implement it in one file. Error codes are the
// Windows codes on every platform (126: module not found, 127: entry not
// found), so scripts see the same status wherever they run.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::platform {

using LibraryHandle = void*;

inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorModuleNotFound = 126;
inline constexpr std::uint32_t kErrorEntryNotFound = 127;
inline constexpr std::uint32_t kErrorBadPathName = 161;

// Loads a library by its bare file name through the system's search, never
// from the current working directory. Null on failure.
LibraryHandle loadSystemLibrary(const char* bareName);

// Loads a library from an explicit path (for hosts loading a module). Null on failure.
LibraryHandle loadLibraryFile(const char* path);

// The exported function or variable of that name, or null.
void* findExport(LibraryHandle library, const char* name);

void releaseLibrary(LibraryHandle library);

// Adds a folder to the search of loadSystemLibrary, as a host may do for its
// own folders. False where the search is fixed when the process starts
// (POSIX: LD_LIBRARY_PATH) or the system refuses the folder.
bool addLibrarySearchFolder(const char* folder);

// The folder of the system's own libraries, where a driver is installed
// (Windows: System32), with its final separator; "" when the system does not say.
std::string systemLibraryFolder();

// Whether `path` names a file without reference to the current directory.
bool isFullPath(const char* path);

// The system's error code of the last failed call above, as GetLastError reports it.
std::uint32_t lastSystemError();

// The loader's own words for the last failed call above (dlerror's text, or
// the system's message for the code); "" when it gave none.
const char* lastLoaderMessage();

}  // namespace orvane::platform
