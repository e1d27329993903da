#include "class/handler_families.h"

#include "plugin/host_services.h"

namespace orvane::klass {

void deliverBytesRead(abi::HostString* variable, const char* buffer, std::int32_t capacity) {
  std::int32_t count = driver::driverStatus().ibcnt;
  if (count <= 0) return;
  if (count > capacity) count = capacity;
  const abi::HostString string = plugin::buildHostString(buffer, count);
  if (string == nullptr) {
    driver::recordHandlerFailure();
    return;
  }
  plugin::replaceByRefString(variable, string);
}

}  // namespace orvane::klass
