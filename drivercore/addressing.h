// Addresses as the NI-488.2 calls take them: the command bytes that address
// a device, the address lists of the multi-device routines, and the answers
// of the routines' self-test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "drivercore/bus.h"

namespace orvane::core {

std::vector<std::uint8_t> listenCommands(Address a);  // MLA [MSA]
std::vector<std::uint8_t> talkCommand(Address a);     // MTA [MSA]

// The addresses of a list closed by NOADDR, or nullopt for a null list, a
// bad address or no NOADDR within reach.
std::optional<std::vector<Address>> addressList(const std::uint16_t* list);
// One address of a routine (pad in the low byte, sad in the high byte), or nullopt when it is not one.
std::optional<Address> singleAddress(std::int32_t word);

// A self-test answer: a whole number (blanks and the terminator around it
// ignored) of the 16 bits a result holds. Anything else, a number out of
// range included, is not a self-test result: kNoSelfTestResult, a failure.
inline constexpr std::int16_t kNoSelfTestResult = std::numeric_limits<std::int16_t>::min();
std::int16_t selfTestResult(const char* answer, std::size_t length);

}  // namespace orvane::core
