/*
 * Tells the user, with a pointer to the simulated driver, when the driver the loader finds is
 * missing or not the one meant. The observer reads the status properties after one call, prints at
 * most one hint and puts the next observer in its place. The bench check asks the loader directly
 * instead, needs no earlier call, and returns its reason as text.
 */
#include "host/driver_hints.h"

#include <cstdlib>

#include "abi/driver_entries.h"
#include "capture/real_driver_place.h"
#include "platform/library_loader.h"

namespace orvane::host {

namespace {
constexpr const char* kSimulatorHint =
    "to run on the simulated bus of this release instead, pass --driver-dir simulator";
}

void MissingDriverHint::afterCall(const script::CallRecord& call) {
  script::Instance& instance = *call.instance;
  // Without the constant there is nothing to compare with and no hint is given. A property that
  // cannot be read compares unequal, so ibcntl is dereferenced below just when it has a value.
  const RegisteredConstant* errorBit = instance.definition().findConstant("ERR_GPIB");
  const auto ibsta = interpreter_.readIntegerProperty(instance, "ibsta");
  const auto iberr = interpreter_.readIntegerProperty(instance, "iberr");
  const auto ibcntl = interpreter_.readIntegerProperty(instance, "ibcntl");
  // The module's load-failure status: ERR alone, iberr 0, the system's code as the count.
  if (errorBit != nullptr && ibsta == errorBit->declaration.value && iberr == 0 &&
      ibcntl == static_cast<std::int32_t>(platform::kErrorModuleNotFound)) {
    // Loading the library here separates two causes with the same status: no library at all, or
    // one that answers as if missing.
    const platform::LibraryHandle found = platform::loadSystemLibrary(abi::kDriverLibraryName);
    if (found == nullptr) {
      errors_ << "orvane-host: no " << abi::kDriverLibraryName << " was found, so every call fails (ERR, system error "
              << *ibcntl << "); " << kSimulatorHint << "\n";
    } else {
      // A driver was found and answers as a missing one: the capture driver
      // with no real driver behind it does that.
      platform::releaseLibrary(found);
      const capture::RealDriverPlace place = capture::realDriverPlace();
      errors_ << "orvane-host: the " << abi::kDriverLibraryName
              << " found answers every call as a missing driver (ERR, system error " << *ibcntl
              << "): the capture driver does so when it finds no real driver to pass the calls on to; it looked for "
              << place.path << place.source << "; " << kSimulatorHint << "\n";
    }
    errors_.flush();
  }
  // Once loaded the driver stays; once said, the hint is not repeated.
  interpreter_.setObserver(next_);
  // The interpreter tells the next observer of later calls, so this one is passed on by hand;
  // otherwise its first call would be lost.
  if (next_ != nullptr) next_->afterCall(call);
}

std::string benchWithoutSimulator() {
  const platform::LibraryHandle driver = platform::loadSystemLibrary(abi::kDriverLibraryName);
  if (driver == nullptr) return std::string("no ") + abi::kDriverLibraryName + " is found; " + kSimulatorHint;
  // The export marks the simulated driver. Its presence is kept as a bool, since the address means
  // nothing once the library is released.
  const bool simulated = platform::findExport(driver, "simControlLoadBench") != nullptr;
  platform::releaseLibrary(driver);
  if (simulated) return "";
  const char* passedOn = std::getenv("ORVANE_CAPTURE_DRIVER");
  // A variable set to an empty text counts as not set.
  if (passedOn != nullptr && *passedOn != '\0') return "";
  return std::string("the ") + abi::kDriverLibraryName + " found is not the simulated driver; " + kSimulatorHint;
}

}  // namespace orvane::host
