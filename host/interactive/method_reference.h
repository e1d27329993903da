// The method reference (docs/methods.md) as built into orvane-host, so that
// help shows the same summary of each method as the reference.
#pragma once

#include <string_view>

namespace orvane::host {

std::string_view methodReference();

}  // namespace orvane::host
