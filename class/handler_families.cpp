#include "class/handler_families.h"

#include <algorithm>

#include "plugin/host_services.h"

namespace orvane::klass {

void deliverBytesRead(abi::HostString* variable, const char* buffer, std::int32_t capacity) {
  // Never more than the buffer holds; nothing to take leaves the old string.
  const std::int32_t count = std::min(driver::driverStatus().ibcnt, capacity);
  if (count <= 0) return;
  const abi::HostString string = plugin::buildHostString(buffer, count);
  if (string == nullptr) {
    driver::recordHandlerFailure();
    return;
  }
  plugin::replaceByRefString(variable, string);
}

}  // namespace orvane::klass
