// Placeholder rows until the class's own tables land.
#include "class/class_tables.h"

namespace orvane::klass {
const abi::PropertyEntry kPropertyTable[kPropertyCount] = {};
const abi::MethodEntry kMethodTable[kMethodCount] = {};
const abi::ConstantEntry kConstantTable[kConstantCount] = {};
}  // namespace orvane::klass
