// How each driver argument is made from what the host passes a handler.
//
// A role takes the host-side value, gives the driver-side value, may refuse
// the call before the driver sees it, and may write a result back after the
// call. Which role an argument plays follows from the entry's argument types
// in the entry list (abi/driver_entries.h), so no handler restates them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <type_traits>

#include "abi/driver_entries.h"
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

// ---- Choosing the roles from the entry's argument types ---------------------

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
// The argument type before position I, or void for the first.
template <std::size_t I, class List>
using TypeBefore = typename std::conditional_t<I == 0, std::type_identity<void>, TypeAtT<I - 1, List>>::type;

// Where the multi-device routines take a single bus address: right after the board index.
inline constexpr std::size_t kNoBusAddress = static_cast<std::size_t>(-1);
inline constexpr std::size_t kBusAddressAt = 1;

enum class OutPointer { LocalCell, ScriptsVariable };

template <class Arguments, std::size_t I, std::size_t AddressAt, OutPointer Out>
constexpr auto selectRole() {
  using D = TypeAt<I, Arguments>;
  if constexpr (std::is_same_v<D, abi::DriverInt>) {
    if constexpr (I == AddressAt) {
      return std::type_identity<BusAddressRole>{};
    } else if constexpr (std::is_same_v<TypeBefore<I, Arguments>, abi::DriverText>) {
      return std::type_identity<SendCountRole>{};
    } else if constexpr (std::is_same_v<TypeBefore<I, Arguments>, abi::DriverBuffer>) {
      return std::type_identity<ReadCountRole>{};
    } else {
      return std::type_identity<IntegerRole>{};
    }
  } else if constexpr (std::is_same_v<D, abi::DriverText>) {
    return std::type_identity<TextRole>{};
  } else if constexpr (std::is_same_v<D, abi::DriverAddressList>) {
    return std::type_identity<BlockRole<D>>{};
  } else if constexpr (std::is_same_v<D, abi::DriverResultList> &&
                       std::is_same_v<TypeBefore<I, Arguments>, abi::DriverAddressList>) {
    // A result array has the same type as a 16-bit out-value; it always follows an address list.
    return std::type_identity<BlockRole<D>>{};
  } else if constexpr (std::is_same_v<D, abi::DriverOut8> || std::is_same_v<D, abi::DriverOut16> ||
                       std::is_same_v<D, abi::DriverOut32>) {
    if constexpr (Out == OutPointer::ScriptsVariable) {
      static_assert(std::is_same_v<D, abi::DriverOut32>, "only a 32-bit variable can be handed on");
      return std::type_identity<ScriptVariableRole>{};
    } else {
      return std::type_identity<OutValueRole<std::remove_pointer_t<D>>>{};
    }
  } else {
    static_assert(std::is_same_v<D, abi::DriverBuffer>, "no method supplies this argument");
    return std::type_identity<ReadTargetRole>{};
  }
}

template <class Arguments, std::size_t AddressAt, OutPointer Out, class Indices>
struct RolesForT;
template <class Arguments, std::size_t AddressAt, OutPointer Out, std::size_t... I>
struct RolesForT<Arguments, AddressAt, Out, std::index_sequence<I...>> {
  using type = TypeList<typename decltype(selectRole<Arguments, I, AddressAt, Out>())::type...>;
};

// What an operation of the binding takes and returns.
template <class Operation>
struct OperationTraits;
template <abi::EntryId Id, abi::EntryForm Form, class... Args>
struct OperationTraits<driver::Operation<Id, Form, Args...>> {
  using Result = abi::FormResultT<Form>;
  using Arguments = TypeList<Args...>;
  static constexpr std::size_t kArgumentCount = sizeof...(Args);
};

template <const auto& Op, std::size_t AddressAt, OutPointer Out>
using RolesFor = typename RolesForT<typename OperationTraits<std::remove_cvref_t<decltype(Op)>>::Arguments, AddressAt,
                                    Out,
                                    std::make_index_sequence<
                                        OperationTraits<std::remove_cvref_t<decltype(Op)>>::kArgumentCount>>::type;

template <class Role, class List>
struct ContainsT;
template <class Role, class... R>
struct ContainsT<Role, TypeList<R...>> : std::bool_constant<(std::is_same_v<Role, R> || ...)> {};
template <class Role, class List>
inline constexpr bool kContains = ContainsT<Role, List>::value;

}  // namespace orvane::klass
