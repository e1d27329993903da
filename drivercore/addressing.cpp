#include "drivercore/addressing.h"

#include <charconv>

#include "abi/gpib_codes.h"

namespace orvane::core {
namespace {
constexpr std::size_t kLongestList = 32 * 31;
}  // namespace

std::vector<std::uint8_t> listenCommands(Address a) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(gpib::LAD + a.pad)};
  if (a.sad != 0) bytes.push_back(static_cast<std::uint8_t>(a.sad));
  return bytes;
}

std::vector<std::uint8_t> talkCommand(Address a) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(gpib::TAD + a.pad)};
  if (a.sad != 0) bytes.push_back(static_cast<std::uint8_t>(a.sad));
  return bytes;
}

std::optional<std::vector<Address>> addressList(const std::uint16_t* list) {
  if (list == nullptr) return std::nullopt;
  std::vector<Address> addresses;
  for (std::size_t n = 0; n <= kLongestList; ++n) {
    if (list[n] == gpib::NOADDR) return addresses;
    const Address a = unpackAddress(list[n]);
    if (!validAddress(a)) return std::nullopt;
    addresses.push_back(a);
  }
  return std::nullopt;
}

std::optional<Address> singleAddress(std::int32_t word) {
  const Address a = unpackAddress(static_cast<std::uint16_t>(word));
  return validAddress(a) ? std::optional(a) : std::nullopt;
}

std::int16_t selfTestResult(const char* answer, std::size_t length) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const char* first = answer;
  const char* last = answer + length;
  while (first < last && blank(*first)) ++first;
  while (last > first && blank(last[-1])) --last;
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  std::int16_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return kNoSelfTestResult;
  return value;
}

}  // namespace orvane::core
