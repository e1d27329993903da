// The class Orvane's three tables, as the class definition hands them to the host.
#pragma once

#include <cstddef>

#include "abi/host_records.h"

namespace orvane::klass {

inline constexpr std::size_t kPropertyCount = 5;
inline constexpr std::size_t kMethodCount = 68;  // 39 device-level, then 29 multi-device
inline constexpr std::size_t kConstantCount = 163;

extern const abi::PropertyEntry kPropertyTable[kPropertyCount];
extern const abi::MethodEntry kMethodTable[kMethodCount];
extern const abi::ConstantEntry kConstantTable[kConstantCount];

}  // namespace orvane::klass
