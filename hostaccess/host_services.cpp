#include "hostaccess/host_services.h"

namespace orvane::hostaccess {
namespace {

abi::HostResolver hostResolver = nullptr;

}  // namespace

// Empty until a handler first needs the service.
constinit detail::ServiceSlots detail::serviceSlots = {};

void storeHostResolver(abi::HostResolver resolver) { hostResolver = resolver; }

void* resolveHostService(const char* serviceName) {
  return hostResolver == nullptr ? nullptr : hostResolver(serviceName);
}

}  // namespace orvane::hostaccess
