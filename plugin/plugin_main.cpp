// The module's only export, and the static definition of the class Orvane.
#include "abi/host_records.h"
#include "class/class_tables.h"
#include "driver/driver_status.h"
#include "hostaccess/host_services.h"
#include "plugin/plugin_entry.h"

namespace orvane::plugin {
namespace {

// Instances carry no state: every instance shares the one driver binding.
void ORVANE_HOST_CALL constructInstance(void*) {}
void ORVANE_HOST_CALL destroyInstance(void*) {}

constexpr abi::Word kClassFormatVersion = 6;
constexpr abi::Word kInstanceDataSize = 1;

constexpr abi::ClassDefinition kOrvaneClass = {
    kClassFormatVersion,
    "Orvane",
    nullptr,
    kInstanceDataSize,
    0,
    &constructInstance,
    &destroyInstance,
    klass::kPropertyTable,
    klass::kPropertyCount,
    klass::kMethodTable,
    klass::kMethodCount,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    nullptr,
    0,
    klass::kConstantTable,
    klass::kConstantCount,
};

}  // namespace

const abi::ClassDefinition& orvaneClassDefinition() { return kOrvaneClass; }

}  // namespace orvane::plugin

extern "C" ORVANE_EXPORT void ORVANE_HOST_CALL REALPluginMain(orvane::abi::HostResolver resolver) {
  using namespace orvane;
  hostaccess::storeHostResolver(resolver);
  // Asked afresh on every run of the entry; this service has no slot.
  if (auto announce =
          reinterpret_cast<abi::RegisterPluginVersionService>(hostaccess::resolveHostService("RegisterPluginVersion")))
    announce(abi::kPluginInterfaceVersion);
  hostaccess::PluginRegisterClass(&plugin::orvaneClassDefinition());
  driver::driverStatus().ibsta = 0;
  driver::driverStatus().iberr = 0;
}
