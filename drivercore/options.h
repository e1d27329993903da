// The NI-488.2 settings of a descriptor (the ibconfig/ibask options): which
// a board or a device has, what values each takes, and the EOS settings they
// make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "abi/gpib_codes.h"
#include "drivercore/bus.h"

namespace orvane::core {

using Options = std::array<std::int32_t, gpib::kOptionSlots>;

enum class OptionValues { Flag, Range, Secondary, ParallelPoll };

struct OptionRule {
  std::int32_t code;
  int applies;  // kBoardOption, kDeviceOption or both
  OptionValues values;
  std::int32_t min, max;
};
inline constexpr int kBoardOption = 1, kDeviceOption = 2;

// The rule of option `code` on a board's or a device's descriptor; null when it has no such option.
const OptionRule* optionRule(std::int32_t code, bool board);
// The value as stored, or nullopt when the option does not take it.
std::optional<std::int32_t> acceptedValue(const OptionRule& r, std::int32_t v);

// The EOS word of ibeos (the byte, REOS, XEOS, BIN) and the settings it stands for.
std::int32_t eosWord(const Options& o);
void setEos(Options& o, std::int32_t v);
bool validEos(std::int32_t v);
EosSpec readEos(const Options& o);
EosSpec writeEos(const Options& o);

}  // namespace orvane::core
