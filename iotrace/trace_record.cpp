#include "iotrace/trace_record.h"

#include "iotrace/record_pieces.h"

namespace orvane::iotrace {

using pieces::kRoleNames;
using pieces::roleView;

// True for roles whose word is an address, where 0 therefore prints as NULL. Roles not listed are
// left to abi::fillsOneValue, so a new role for a list or a buffer has to be added to the cases
// here.
bool isPointerRole(ArgRole role) {
  switch (role) {
    case ArgRole::Data:
    case ArgRole::Commands:
    case ArgRole::Name:
    case ArgRole::Buffer:
    case ArgRole::AsyncBuffer:
    case ArgRole::AddressList:
    case ArgRole::Results:
    case ArgRole::Found: return true;
    default: return abi::fillsOneValue(role);
  }
}

// The view's data works as a C string only because each name, and the "word" fallback, is a whole
// literal with its closing NUL. A name cut out of a longer string would break this.
const char* roleName(ArgRole role) { return roleView(role).data(); }

std::optional<ArgRole> roleNamed(std::string_view name) {
  // The reverse of roleName, with an exact match; an unknown name gives none, which recordOf turns
  // into a fault.
  for (const auto& r : kRoleNames)
    if (name == r.name) return r.role;
  return std::nullopt;
}

}  // namespace orvane::iotrace
