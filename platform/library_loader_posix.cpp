// POSIX loader over dlopen, behaving as the Windows loader does.
#include <dlfcn.h>

#include <cstring>

#include "library_loader.h"

namespace orvane::platform {
namespace {
// Like the thread's last-error value on Windows: set by failures only.
thread_local std::uint32_t lastError = 0;
// dlerror's text of the last failure, kept before the next dl call clears it.
thread_local char lastMessage[512] = "";

void fail(std::uint32_t code) {
  lastError = code;
  const char* text = dlerror();
  std::strncpy(lastMessage, text != nullptr ? text : "", sizeof lastMessage - 1);
  lastMessage[sizeof lastMessage - 1] = '\0';
}
}  // namespace

LibraryHandle loadSystemLibrary(const char* bareName) {
  // A name without a slash is searched in LD_LIBRARY_PATH, the cache and the
  // system folders only; the current directory is not among them.
  void* library = dlopen(bareName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(kErrorModuleNotFound);
  return library;
}

LibraryHandle loadLibraryFile(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(kErrorModuleNotFound);
  return library;
}

void* findExport(LibraryHandle library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) fail(kErrorEntryNotFound);
  return address;
}

void releaseLibrary(LibraryHandle library) { dlclose(library); }

bool isLibraryLoaded(const char* bareName) {
  // RTLD_NOLOAD finds a library loaded under that name and loads nothing;
  // what it finds gains a reference, given back at once.
  void* library = dlopen(bareName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) {
    dlerror();  // a miss is no failure to report
    return false;
  }
  dlclose(library);
  return true;
}

bool addLibrarySearchFolder(const char*) { return false; }

std::string systemLibraryFolder() { return "/usr/lib/"; }

bool isFullPath(const char* path) { return path[0] == '/'; }

std::uint32_t lastSystemError() { return lastError; }

void setLastSystemError(std::uint32_t code) { lastError = code; }

const char* lastLoaderMessage() { return lastMessage; }

}  // namespace orvane::platform
