// The method handlers, by family, as templates over the driver operation.
//
// A handler takes the instance (unused: all instances share one binding),
// then one host value per declared parameter, whose types follow from the
// operation's argument types through the argument roles. Device-level
// handlers return a 32-bit Integer, multi-device handlers nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "abi/host_records.h"
#include "abi/invariant.h"
#include "class/argument_roles.h"
#include "driver/driver_binding.h"
#include "driver/driver_status.h"
#include "hostaccess/host_services.h"

namespace orvane::klass {

inline constexpr std::int32_t kInvalidArgument = gpib::EARG;

// A call refused before the driver: ERR alone, EARG, nothing counted.
inline void recordRefusedArgument() {
  driver::DriverStatus& status = driver::driverStatus();
  status.ibsta = driver::kErrBit;
  status.iberr = kInvalidArgument;
  status.ibcnt = 0;
  status.ibcntl = 0;
}

// ibsta as the handler ends, or nothing for a multi-device method.
template <class Result>
Result statusResult() {
  if constexpr (!std::is_void_v<Result>) return driver::driverStatus().ibsta;
}

// After a read: hands the script the bytes the driver reports, never more
// than the buffer's `capacity`, when the count is one of bytes transferred.
// A rejected call (the driver not reached among them), or a count of 0 or
// less, leaves the variable as it was.
inline void deliverBytesRead(abi::HostString* variable, const char* buffer, std::int32_t capacity) {
  if (!driver::countsBytesTransferred(driver::driverStatus())) return;
  ORVANE_INVARIANT(driver::driverStatus().ibcnt == driver::driverStatus().ibcntl);
  const std::int32_t count = std::min(driver::driverStatus().ibcnt, capacity);
  if (count <= 0) return;
  const abi::HostString string = hostaccess::buildHostString(buffer, count);
  if (string == nullptr) {
    driver::recordHandlerFailure();
    return;
  }
  hostaccess::replaceByRefString(variable, string);
}

template <const auto& Op>
using ResultOf = typename OperationTraits<std::remove_cvref_t<decltype(Op)>>::Result;

enum class Returns { DriverResult, Status };

template <class Roles, class Role>
constexpr bool kHasRole = kContains<Role, Roles>;

template <class Roles>
constexpr bool hasOutValue() {
  return kHasRole<Roles, OutValueRole<char>> || kHasRole<Roles, OutValueRole<std::int16_t>> ||
         kHasRole<Roles, OutValueRole<std::int32_t>>;
}

// Data bytes counted past the end of the empty string: the driver would read
// beyond its text. A count follows its text directly.
template <class Roles, std::size_t... I>
bool countsPastEmptyText(const Roles& roles, std::index_sequence<I...>) {
  const auto pastEnd = [&]<std::size_t J>() {
    if constexpr (J > 0 && std::is_same_v<std::tuple_element_t<J, Roles>, SendCountRole>)
      return std::get<J - 1>(roles).empty && std::get<J>(roles).value > 0;
    else return false;
  };
  return (false || ... || pastEnd.template operator()<I>());
}

// Converts, refuses what must not reach the driver, calls, writes back.
template <const auto& Op, class Roles, Returns What>
struct Bridge;
template <const auto& Op, class... R, Returns What>
struct Bridge<Op, TypeList<R...>, What> {
  using Result = ResultOf<Op>;

  static Result ORVANE_HOST_CALL handle(void*, typename R::Host... arguments) {
    std::tuple<R...> roles{R(arguments)...};
    if (std::apply([](const auto&... r) { return (false || ... || r.refused()); }, roles) ||
        countsPastEmptyText(roles, std::index_sequence_for<R...>{})) {
      recordRefusedArgument();
      return statusResult<Result>();
    }
    if constexpr (What == Returns::DriverResult && !std::is_void_v<Result>) {
      return std::apply([](auto&... r) { return Op(r.driver()...); }, roles);
    } else {
      std::apply([](auto&... r) { Op(r.driver()...); }, roles);
      std::apply([](const auto&... r) { (r.writeBack(), ...); }, roles);
      return statusResult<Result>();
    }
  }
};

// Common shape: integers, name texts, memory blocks; returns the driver's result.
template <const auto& Op>
struct Common : Bridge<Op, RolesFor<Op, OutPointer::LocalCell>, Returns::DriverResult> {
  using Roles = RolesFor<Op, OutPointer::LocalCell>;
  static_assert(!kHasRole<Roles, SendCountRole> && !hasOutValue<Roles>() && !kHasRole<Roles, ReadTargetRole>,
                "this entry belongs to another family");
};

// Data bytes with a count: a negative count is refused before the driver.
template <const auto& Op>
struct SendBytes : Bridge<Op, RolesFor<Op, OutPointer::LocalCell>, Returns::DriverResult> {
  static_assert(kHasRole<RolesFor<Op, OutPointer::LocalCell>, SendCountRole>, "no count to check");
};

// Out-values of the driver's width, stored sign-extended; returns ibsta.
template <const auto& Op>
struct OutValue : Bridge<Op, RolesFor<Op, OutPointer::LocalCell>, Returns::Status> {
  static_assert(hasOutValue<RolesFor<Op, OutPointer::LocalCell>>(), "no out-value");
};

// iblck: the script's own Reserved variable goes to the driver; returns the driver's result.
template <const auto& Op>
struct HandOnVariable : Bridge<Op, RolesFor<Op, OutPointer::ScriptsVariable>, Returns::DriverResult> {
  static_assert(kHasRole<RolesFor<Op, OutPointer::ScriptsVariable>, ScriptVariableRole>);
};

struct FreeBuffer {
  void operator()(char* buffer) const { std::free(buffer); }
};

// Synchronous reads into a BYREF String: a heap buffer of the count, one copy
// of exactly the bytes read, the buffer freed on every path; returns ibsta.
template <const auto& Op, class Roles>
struct ReadIntoStringT;
template <const auto& Op, class... R>
struct ReadIntoStringT<Op, TypeList<R...>> {
  using Result = ResultOf<Op>;

  static Result ORVANE_HOST_CALL handle(void*, typename R::Host... arguments) {
    std::tuple<R...> roles{R(arguments)...};
    ReadTargetRole& target = std::get<ReadTargetRole>(roles);
    const std::int32_t capacity = std::get<ReadCountRole>(roles).value;
    if (capacity < 0) {
      driver::recordHandlerFailure();
      return statusResult<Result>();
    }
    // One byte at least, so that a zero count still gives the driver a valid address.
    const std::unique_ptr<char, FreeBuffer> buffer(
        static_cast<char*>(std::malloc(capacity > 0 ? static_cast<std::size_t>(capacity) : 1)));
    if (!buffer) {
      driver::recordHandlerFailure();
      return statusResult<Result>();
    }
    target.buffer = buffer.get();
    std::apply([](auto&... r) { Op(r.driver()...); }, roles);
    deliverBytesRead(target.variable, buffer.get(), capacity);
    return statusResult<Result>();
  }
};
template <const auto& Op>
struct ReadIntoString : ReadIntoStringT<Op, RolesFor<Op, OutPointer::LocalCell>> {};

// ibrda: the string is made first and the driver writes into its text area
// after the method has returned, so it goes into the variable at once,
// unless the driver rejected the read: then it will never write there, and
// the variable keeps its old string.
template <const auto& Op>
struct ReadAsync {
  using Result = ResultOf<Op>;
  static_assert(std::is_same_v<typename OperationTraits<std::remove_cvref_t<decltype(Op)>>::Arguments,
                               TypeList<abi::DriverInt, abi::DriverBuffer, abi::DriverInt>>);
  static_assert(
      std::is_same_v<RolesFor<Op, OutPointer::LocalCell>, TypeList<IntegerRole, ReadTargetRole, ReadCountRole>>,
      "the handler takes a descriptor, the variable read into and the count");

  static Result ORVANE_HOST_CALL handle(void*, std::int32_t ud, abi::HostString* variable, std::int32_t count) {
    if (count < 0) {
      driver::recordHandlerFailure();
      return statusResult<Result>();
    }
    const abi::HostString string = hostaccess::REALBuildString(nullptr, count);
    if (string == nullptr) {
      driver::recordHandlerFailure();
      return statusResult<Result>();
    }
    Op(ud, const_cast<char*>(hostaccess::hostStringText(string)), count);
    if (!driver::countsBytesTransferred(driver::driverStatus())) {
      hostaccess::REALUnlockString(string);
      return statusResult<Result>();
    }
    hostaccess::replaceByRefString(variable, string);
    return statusResult<Result>();
  }
};

}  // namespace orvane::klass
