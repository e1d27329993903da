// The simulated driver's control calls, found by name in the library the
// module's lookup by name finds; none when that is another driver.
#pragma once

namespace orvane::script {

// The control call `name`, kept loaded as the module keeps the driver; null
// when the driver is not the simulated one.
void* simulatorControl(const char* name);

// From now on, where the driver is the simulated one, Microseconds and Ticks
// read the bus's clock, and each reading moves it on by
// kMicrosecondsPerReading, so that a loop waiting on them ends at once in
// wall-clock time. On any other driver they read the host's own clock.
inline constexpr long long kMicrosecondsPerReading = 100;
void useSimulatorClock();

}  // namespace orvane::script
