// How each driver argument is made from what the host passes a handler.
//
// A role takes the host-side value, gives the driver-side value, may refuse
// the call before the driver sees it, and may write a result back after the
// call. Which role an argument plays follows from the role of that argument
// of the entry (abi/entry_roles.h), the same fact the trace and the host use,
// so no handler restates it; its type in the entry list
// (abi/driver_entries.h) is checked to fit the role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <type_traits>

#include "abi/driver_entries.h"
#include "abi/entry_roles.h"
#include "abi/host_records.h"
#include "driver/driver_binding.h"
#include "hostaccess/host_services.h"

namespace orvane::klass {

// What most roles do before and after the call: nothing.
struct NoChecks {
  bool refused() const { return false; }
  void writeBack() const {}
};

// Integer: the script's value, unchanged.
struct IntegerRole : NoChecks {
  using Host = std::int32_t;
  std::int32_t value;
  explicit IntegerRole(Host v) : value(v) {}
  abi::DriverInt driver() const { return value; }
};

// A single 16-bit bus address: only the low 16 bits count, so 65535 and -1
// both become NOADDR (0xFFFF); they travel widened with their sign, as a
// 16-bit argument does, so NOADDR fills the whole word.
struct BusAddressRole : IntegerRole {
  using IntegerRole::IntegerRole;
  abi::DriverInt driver() const { return static_cast<std::int16_t>(value & 0xFFFF); }
};

// The count of data bytes sent: a negative count would have the driver read
// far beyond the text, so the call is refused.
struct SendCountRole : IntegerRole {
  using IntegerRole::IntegerRole;
  bool refused() const { return value < 0; }
};

// A name text or data bytes: the host's own text, read in place. A null
// string is the empty one, the only string whose length is known here.
struct TextRole : NoChecks {
  using Host = abi::HostString;
  const char* text;
  bool empty;
  explicit TextRole(Host string) : text(hostaccess::hostStringText(string)), empty(string == nullptr) {}
  abi::DriverText driver() const { return text; }
};

// An address list or result array: the MemoryBlock's data, used in place.
// The driver is never handed a null block.
template <class Pointer>
struct BlockRole : NoChecks {
  using Host = abi::HostObject;
  Pointer data;
  explicit BlockRole(Host block) : data(static_cast<Pointer>(hostaccess::memoryBlockGetPtr(block))) {}
  Pointer driver() const { return data; }
  bool refused() const { return data == nullptr; }
};

// An out-value: the driver writes a local of its own width, which is stored
// into the script's Integer widened with its sign, whatever the call did.
// The local starts at 0, so a call that wrote nothing leaves 0.
template <class Cell>
struct OutValueRole : NoChecks {
  using Host = std::int32_t*;
  std::int32_t* variable;
  Cell cell = 0;
  explicit OutValueRole(Host v) : variable(v) {}
  Cell* driver() { return &cell; }
  void writeBack() const {
    if constexpr (sizeof(Cell) == 1) *variable = static_cast<std::int8_t>(cell);
    else *variable = cell;
  }
};

// The script's own 32-bit variable, handed to the driver as it is.
struct ScriptVariableRole : NoChecks {
  using Host = std::int32_t*;
  std::int32_t* variable;
  explicit ScriptVariableRole(Host v) : variable(v) {}
  abi::DriverOut32 driver() const { return variable; }
};

// A BYREF String that receives bytes read: the driver gets a work buffer
// that the read families provide; the role only carries the variable.
struct ReadTargetRole : NoChecks {
  using Host = abi::HostString*;
  abi::HostString* variable;
  void* buffer = nullptr;
  explicit ReadTargetRole(Host v) : variable(v) {}
  abi::DriverBuffer driver() const { return buffer; }
};

// The size of a read: a negative one cannot size a buffer.
struct ReadCountRole : IntegerRole {
  using IntegerRole::IntegerRole;
};

// ---- Choosing the roles from the entry's argument roles ---------------------

template <class... T>
struct TypeList {};

template <std::size_t I, class List>
struct TypeAtT;
template <std::size_t I, class First, class... Rest>
struct TypeAtT<I, TypeList<First, Rest...>> : TypeAtT<I - 1, TypeList<Rest...>> {};
template <class First, class... Rest>
struct TypeAtT<0, TypeList<First, Rest...>> {
  using type = First;
};
template <std::size_t I, class List>
using TypeAt = typename TypeAtT<I, List>::type;

enum class OutPointer { LocalCell, ScriptsVariable };

template <class D>
inline constexpr bool kIsOutPointer =
    std::is_same_v<D, abi::DriverOut8> || std::is_same_v<D, abi::DriverOut16> || std::is_same_v<D, abi::DriverOut32>;

// The role of argument I of entry Id, and the role before it (Word for the first).
template <abi::EntryId Id, std::size_t I>
inline constexpr abi::ArgRole kArgRole = abi::entryRoles(Id).roles[I];
template <abi::EntryId Id, std::size_t I>
inline constexpr abi::ArgRole kRoleBefore = I == 0 ? abi::ArgRole::Word : abi::entryRoles(Id).roles[I - 1];

template <abi::EntryId Id, class Arguments, std::size_t I, OutPointer Out>
constexpr auto selectRole() {
  using D = TypeAt<I, Arguments>;
  using enum abi::ArgRole;
  constexpr abi::ArgRole role = kArgRole<Id, I>;
  constexpr abi::ArgRole before = kRoleBefore<Id, I>;
  constexpr abi::BlockUse block = abi::blockUse(role);
  static_assert(role != Word, "no method supplies this argument");
  if constexpr (role == Address) {
    static_assert(std::is_same_v<D, abi::DriverInt>, "a bus address travels as an integer");
    return std::type_identity<BusAddressRole>{};
  } else if constexpr (role == Count && (before == Data || before == Commands)) {
    static_assert(std::is_same_v<D, abi::DriverInt>, "a count is an integer");
    return std::type_identity<SendCountRole>{};
  } else if constexpr (role == Count && (before == Buffer || before == AsyncBuffer)) {
    static_assert(std::is_same_v<D, abi::DriverInt>, "a count is an integer");
    return std::type_identity<ReadCountRole>{};
  } else if constexpr (role == Data || role == Commands || role == Name) {
    static_assert(std::is_same_v<D, abi::DriverText>, "bytes the driver reads are a text");
    return std::type_identity<TextRole>{};
  } else if constexpr (block == abi::BlockUse::AddressList) {
    static_assert(std::is_same_v<D, abi::DriverAddressList>, "an address list is one of 16-bit addresses");
    return std::type_identity<BlockRole<D>>{};
  } else if constexpr (block != abi::BlockUse::None) {
    static_assert(std::is_same_v<D, abi::DriverResultList>, "a result block is one of 16-bit results");
    return std::type_identity<BlockRole<D>>{};
  } else if constexpr (abi::fillsOneValue(role)) {
    static_assert(kIsOutPointer<D>, "an out-value is a variable of 8, 16 or 32 bits");
    if constexpr (Out == OutPointer::ScriptsVariable) {
      static_assert(std::is_same_v<D, abi::DriverOut32>, "only a 32-bit variable can be handed on");
      return std::type_identity<ScriptVariableRole>{};
    } else {
      return std::type_identity<OutValueRole<std::remove_pointer_t<D>>>{};
    }
  } else if constexpr (role == Buffer || role == AsyncBuffer) {
    static_assert(std::is_same_v<D, abi::DriverBuffer>, "a buffer is storage the driver fills");
    return std::type_identity<ReadTargetRole>{};
  } else {
    static_assert(role != Count, "a count follows the bytes it counts");
    static_assert(std::is_same_v<D, abi::DriverInt>, "this role is a plain integer");
    return std::type_identity<IntegerRole>{};
  }
}

template <abi::EntryId Id, class Arguments, OutPointer Out, class Indices>
struct RolesForT;
template <abi::EntryId Id, class Arguments, OutPointer Out, std::size_t... I>
struct RolesForT<Id, Arguments, Out, std::index_sequence<I...>> {
  using type = TypeList<typename decltype(selectRole<Id, Arguments, I, Out>())::type...>;
};

// What an operation of the binding takes and returns.
template <class Operation>
struct OperationTraits;
template <abi::EntryId Id, abi::EntryForm Form, class... Args>
struct OperationTraits<driver::Operation<Id, Form, Args...>> {
  static constexpr abi::EntryId kId = Id;
  using Result = abi::FormResultT<Form>;
  using Arguments = TypeList<Args...>;
  static constexpr std::size_t kArgumentCount = sizeof...(Args);
};

template <const auto& Op, OutPointer Out>
using RolesFor = typename RolesForT<
    OperationTraits<std::remove_cvref_t<decltype(Op)>>::kId,
    typename OperationTraits<std::remove_cvref_t<decltype(Op)>>::Arguments, Out,
    std::make_index_sequence<OperationTraits<std::remove_cvref_t<decltype(Op)>>::kArgumentCount>>::type;

template <class Role, class List>
struct ContainsT;
template <class Role, class... R>
struct ContainsT<Role, TypeList<R...>> : std::bool_constant<(std::is_same_v<Role, R> || ...)> {};
template <class Role, class List>
inline constexpr bool kContains = ContainsT<Role, List>::value;

}  // namespace orvane::klass
