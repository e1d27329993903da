// A compile-time check that a method's declaration text and its handler's
// signature agree: the same parameters in the same order and kinds, and a
// result clause exactly when the handler returns an Integer.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "abi/host_records.h"

namespace orvane::klass {

// One letter per parameter kind: Integer, String, MemoryBlock, and their BYREF forms.
template <class Host>
constexpr char parameterKind() {
  if constexpr (std::is_same_v<Host, std::int32_t>) return 'I';
  else if constexpr (std::is_same_v<Host, abi::HostString>) return 'S';
  else if constexpr (std::is_same_v<Host, abi::HostObject>) return 'M';
  else if constexpr (std::is_same_v<Host, std::int32_t*>) return 'i';
  else if constexpr (std::is_same_v<Host, abi::HostString*>) return 's';
  else return '?';
}

constexpr std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The kind letter of one declared parameter, "BYREF name as Type" or "name as Type".
constexpr char declaredKind(std::string_view parameter) {
  parameter = trimmed(parameter);
  bool byRef = false;
  if (parameter.starts_with("BYREF ")) {
    byRef = true;
    parameter.remove_prefix(6);
  }
  const std::size_t as = parameter.find(" as ");
  if (as == std::string_view::npos) return '?';
  const std::string_view type = trimmed(parameter.substr(as + 4));
  if (type == "Integer") return byRef ? 'i' : 'I';
  if (type == "String") return byRef ? 's' : 'S';
  if (type == "MemoryBlock" && !byRef) return 'M';
  return '?';
}

template <class Result, class... Host>
constexpr bool declarationMatches(Result (*)(void*, Host...), std::string_view declaration) {
  const std::size_t open = declaration.find('(');
  const std::size_t close = declaration.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  const std::string_view tail = declaration.substr(close + 1);
  if (std::is_same_v<Result, std::int32_t> ? tail != " as Integer" : !tail.empty()) return false;
  const char expected[] = {parameterKind<Host>()..., '\0'};
  std::string_view parameters = declaration.substr(open + 1, close - open - 1);
  std::size_t index = 0;
  while (!trimmed(parameters).empty()) {
    const std::size_t comma = parameters.find(',');
    if (index >= sizeof...(Host) || declaredKind(parameters.substr(0, comma)) != expected[index]) return false;
    ++index;
    parameters = comma == std::string_view::npos ? std::string_view{} : parameters.substr(comma + 1);
  }
  return index == sizeof...(Host);
}

}  // namespace orvane::klass
