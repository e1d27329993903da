/*
 * Loads the driver library on first use and fills a table of function pointers, through which the
 * tests call its exports. An export that cannot be found ends the process with its name on stderr,
 * so no test runs with an empty slot. Variables meant for the library's start belong before the
 * first sim().
 */
#include "tests/simdriver/sim_library.h"

#include <cstdio>
#include <cstdlib>

#include "platform/library_loader.h"
#include "platform/process.h"

namespace orvane::simtest {
using namespace ::orvane::abi;
namespace {

[[noreturn]] void missing(const char* what) {
  std::fprintf(stderr, "simulated GPIB-32.DLL: cannot resolve %s\n", what);
  std::abort();
}

template <class Pointer>
void resolve(platform::LibraryHandle library, const char* name, Pointer& slot) {
  void* address = platform::findExport(library, name);
  if (address == nullptr) missing(name);
  slot = reinterpret_cast<Pointer>(address);
}

SimLibrary load() {
  SimLibrary lib;
  platform::LibraryHandle library = platform::loadSystemLibrary(kDriverLibraryName);
  if (library == nullptr) missing(kDriverLibraryName);
// Each address is also stored by its EntryId, so an entry can be found by number as well as by
// name.
#define ORVANE_SIMTEST_RESOLVE(name, ...) \
  resolve(library, #name, lib.name);      \
  lib.entryAddress[static_cast<std::size_t>(EntryId::name)] = reinterpret_cast<void*>(lib.name);
  ORVANE_DRIVER_ENTRIES(ORVANE_SIMTEST_RESOLVE)
#undef ORVANE_SIMTEST_RESOLVE
#define ORVANE_SIMTEST_RESOLVE_CONTROL(name) resolve(library, #name, lib.name);
  ORVANE_SIM_CONTROL_ENTRIES(ORVANE_SIMTEST_RESOLVE_CONTROL)
#undef ORVANE_SIMTEST_RESOLVE_CONTROL
  resolve(library, "user_ibsta", lib.user_ibsta);
  resolve(library, "user_iberr", lib.user_iberr);
  resolve(library, "user_ibcnt", lib.user_ibcnt);
  resolve(library, "user_ibcntl", lib.user_ibcntl);
  return lib;
}

}  // namespace

// The static local is filled once, and later calls share the same table.
SimLibrary& sim() {
  static SimLibrary lib = load();
  return lib;
}

void setEnvironment(const char* name, const std::string& value) { platform::setEnvironmentVariable(name, value); }

}  // namespace orvane::simtest
