// A build check, no test: every MemoryBlock a method of the class can pass
// (an argument the class gives a block role, from the entry's argument
// types) has a use by which orvane-host checks its size (the trace's role of
// that argument, iotrace/entry_roles.h). A block without one fails the build
// here, rather than going unchecked in the host.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "class/argument_roles.h"
#include "iotrace/entry_roles.h"

namespace orvane::klass {
namespace {

using namespace ::orvane::abi;  // the argument types of the entry list

template <class Role>
constexpr bool kIsBlockRole = false;
template <class Pointer>
constexpr bool kIsBlockRole<BlockRole<Pointer>> = true;

template <class Roles, std::size_t... I>
constexpr bool blocksHaveUses(const iotrace::EntryRoles& entry, std::index_sequence<I...>) {
  return (true && ... &&
          (!kIsBlockRole<TypeAt<I, Roles>> || iotrace::blockUse(entry.roles[I]) != iotrace::BlockUse::None));
}
template <abi::EntryId Id, class... Args>
constexpr bool entryBlocksHaveUses() {
  if constexpr ((std::is_same_v<Args, abi::DriverWord> || ...)) {
    return true;  // no method supplies its arguments
  } else {
    using Roles = typename RolesForT<TypeList<Args...>, kNoBusAddress, OutPointer::LocalCell,
                                     std::index_sequence_for<Args...>>::type;
    return blocksHaveUses<Roles>(iotrace::entryRoles(Id), std::index_sequence_for<Args...>{});
  }
}
#define ORVANE_CHECK_BLOCK_USES(name, form, ...)                                     \
  static_assert(entryBlocksHaveUses<abi::EntryId::name __VA_OPT__(, ) __VA_ARGS__>(), \
                "a MemoryBlock argument of " #name " has no use the host can check");
ORVANE_DRIVER_ENTRIES(ORVANE_CHECK_BLOCK_USES)
#undef ORVANE_CHECK_BLOCK_USES

}  // namespace
}  // namespace orvane::klass
