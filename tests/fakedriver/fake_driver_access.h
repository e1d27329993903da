// Test access to the recording fake driver on the module's search path.
#pragma once

#include "tests/fakedriver/fake_driver_control.h"

namespace orvane::fake {

// The control block of the GPIB-32.DLL the module finds, loaded the way the
// module loads it. The test fails at once when there is no fake to be found.
FakeDriverControl& fakeDriver();

// Loads and releases of the fake in this process so far.
int fakeDriverLoads();
int fakeDriverReleases();

}  // namespace orvane::fake
