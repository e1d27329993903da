// The class Orvane as a target reaches it: registered by the module with the
// limited host, one instance, its status properties, and the status
// variables of the driver the module found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/driver_entries.h"
#include "abi/gpib_codes.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/limited_host.h"
#include "host/registration.h"
#include "host/runtime/host_runtime.h"
#include "platform/library_loader.h"
#include "plugin/plugin_entry.h"

namespace orvane::fuzz {

struct Status {
  std::int32_t ibsta = 0, iberr = 0, ibcntl = 0;
  bool operator==(const Status&) const = default;
};

class ClassUnderTest {
 public:
  // Registers the module on first use; a target calls it from LLVMFuzzerInitialize.
  static ClassUnderTest& get(const char* target) {
    static ClassUnderTest* instance = new ClassUnderTest(target);
    return *instance;
  }

  const std::vector<host::RegisteredClass>& classes() const { return classes_; }
  const host::RegisteredClass& definition() const { return classes_.front(); }
  void* instance() { return instance_.data(); }
  void* driverLibrary() const { return library_; }

  // What the status properties say; ibcnt must be ibcntl.
  Status mirror() {
    const Status status{property(0), property(1), property(3)};
    if (property(2) != status.ibcntl) fault(target_, "ibcnt differs from ibcntl");
    return status;
  }
  Status driver() const { return {*driverStatus_[0], *driverStatus_[1], *driverStatus_[2]}; }

 private:
  static void ORVANE_HOST_CALL pluginMain(abi::HostResolver) { REALPluginMain(&resolveLimited); }

  explicit ClassUnderTest(const char* target) : target_(target) {
    std::string error;
    auto classes = host::registerModule(&pluginMain, &error);
    if (!classes) fault(target_, error);
    classes_ = std::move(*classes);
    instance_.assign(16 + definition().instanceDataSize, 0);  // the host's header, then the class's data
    if (definition().constructor != nullptr) definition().constructor(instance());
    const char* names[] = {"ibsta", "iberr", "ibcnt", "ibcntl"};
    for (std::size_t i = 0; i < 4; ++i) {
      properties_[i] = definition().findProperty(names[i]);
      if (properties_[i] == nullptr) fault(target_, std::string("no property ") + names[i]);
    }
    // The library the module finds by name: the one the target was linked with.
    library_ = platform::loadSystemLibrary(abi::kDriverLibraryName);
    if (library_ == nullptr) fault(target_, "no GPIB-32.DLL");
    const char* variables[] = {"user_ibsta", "user_iberr", "user_ibcntl"};
    for (std::size_t i = 0; i < 3; ++i) {
      driverStatus_[i] = static_cast<const std::int32_t*>(platform::findExport(library_, variables[i]));
      if (driverStatus_[i] == nullptr) fault(target_, std::string("no ") + variables[i]);
    }
  }

  std::int32_t property(std::size_t which) {
    return static_cast<std::int32_t>(host::callHandler(properties_[which]->getter, instance(), {}));
  }

  const char* target_;
  std::vector<host::RegisteredClass> classes_;
  std::vector<std::uint8_t> instance_;
  const host::RegisteredProperty* properties_[4] = {};
  void* library_ = nullptr;
  const std::int32_t* driverStatus_[3] = {};
};

// After each call of the class: the status properties are the driver's
// status, or what the class reports for a call it refused before the
// driver (ERR, EARG, count 0), or for a read it could not deliver (ERR added
// to the driver's status or to the status before the call, iberr 0).
class StatusRules {
 public:
  StatusRules(const char* target, ClassUnderTest& klass) : target_(target), class_(klass), previous_(klass.mirror()) {}

  Status check(const std::string& method) {
    const Status now = class_.mirror();
    const Status driver = class_.driver();
    const bool refused = now == Status{gpib::ERR, gpib::EARG, 0};
    const auto addsError = [&](const Status& to) {
      return now.ibsta == (to.ibsta | gpib::ERR) && now.ibcntl == to.ibcntl;
    };
    const bool undelivered = now.iberr == 0 && (addsError(driver) || addsError(previous_));
    if (!(now == driver) && !refused && !undelivered)
      fault(target_, method + ": the status properties are not the driver's status");
    previous_ = now;
    return now;
  }

 private:
  const char* target_;
  ClassUnderTest& class_;
  Status previous_;
};

}  // namespace orvane::fuzz
