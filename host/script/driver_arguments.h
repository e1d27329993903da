// The arguments of a call as the driver's trace shows them, for the call
// report: the bytes a send passes (as many as its count, not the whole
// String), and time limits, options, status masks, EOS and end modes by name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "abi/host_records.h"
#include "host/runtime/host_runtime.h"

namespace orvane::script {

// `texts` holds the script's view of each argument (a value, or a BYREF
// variable's name); those the driver trace renders otherwise are replaced.
void showArgumentsAsTheDriverSees(const host::RegisteredMethod& method, std::span<const abi::Word> words,
                                  std::vector<std::string>& texts);

}  // namespace orvane::script
