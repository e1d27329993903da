// The method reference (docs/methods.md) as built into orvane-host, so that
// help shows the same summary of each method as the reference.
#pragma once

#include <string_view>

namespace orvane::host {

std::string_view methodReference();
// The page of status bits and error codes (docs/status-errors.md), for help.
std::string_view statusReference();

}  // namespace orvane::host
