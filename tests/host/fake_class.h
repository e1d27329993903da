// A small class registered in-process, to test the script language without
// the module: BYREF Integer and String, MemoryBlocks, properties, constants.
#pragma once

#include <string>
#include <vector>

#include "host/runtime/host_runtime.h"

namespace orvane::testing {

// The REALPluginMain of the fake: registers the class "Bench".
void ORVANE_HOST_CALL fakePluginMain(abi::HostResolver resolver);

// The classes as the host read them after fakePluginMain ran.
const std::vector<host::RegisteredClass>& fakeClasses();

// What the handlers last received.
struct FakeLog {
  std::string lastText;
  int constructed = 0;
  int destroyed = 0;
};
FakeLog& fakeLog();

}  // namespace orvane::testing
