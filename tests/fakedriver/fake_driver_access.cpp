/*
 * Reaches the fake driver's control block through the library's own export, and reads its load and
 * release counts from environment variables, which outlive the library.
 */
#include "tests/fakedriver/fake_driver_access.h"

#include <cstdio>
#include <cstdlib>

#include "platform/library_loader.h"

namespace orvane::fake {
namespace {

// An unset variable means nothing was counted yet and gives 0.
int countFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : 0;
}

}  // namespace

FakeDriverControl& fakeDriver() {
  using ControlFunction = FakeDriverControl*(ORVANE_DRIVER_CALL*)();
  // Runs once, at the first call; the handle is not released here, because the kept pointer leads
  // into the library's memory.
  static FakeDriverControl* control = [] {
    platform::LibraryHandle library = platform::loadSystemLibrary(abi::kDriverLibraryName);
    if (library == nullptr) return static_cast<FakeDriverControl*>(nullptr);
    void* entry = platform::findExport(library, "fakeDriverControl");
    return entry ? reinterpret_cast<ControlFunction>(entry)() : nullptr;
  }();
  if (control == nullptr) {
    std::fprintf(stderr, "no recording fake GPIB-32.DLL on the search path\n");
    std::abort();
  }
  return *control;
}

int fakeDriverLoads() { return countFrom(kFakeDriverLoadsVariable); }
int fakeDriverReleases() { return countFrom(kFakeDriverReleasesVariable); }

}  // namespace orvane::fake
