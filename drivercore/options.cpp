#include "drivercore/options.h"

namespace orvane::core {
namespace {
using namespace gpib;

constexpr int kBoard = kBoardOption, kDevice = kDeviceOption, kBoth = kBoardOption | kDeviceOption;

constexpr OptionRule kRules[] = {
    {IbcPAD, kBoth, OptionValues::Range, 0, 30},         {IbcSAD, kBoth, OptionValues::Secondary, 0, 0},
    {IbcTMO, kBoth, OptionValues::Range, 0, 17},         {IbcEOT, kBoth, OptionValues::Flag, 0, 1},
    {IbcPPC, kBoard, OptionValues::ParallelPoll, 0, 0},  {IbcREADDR, kDevice, OptionValues::Flag, 0, 1},
    {IbcAUTOPOLL, kBoard, OptionValues::Flag, 0, 1},     {IbcCICPROT, kBoard, OptionValues::Flag, 0, 1},
    {IbcIRQ, kBoard, OptionValues::Range, 0, 15},        {IbcSC, kBoard, OptionValues::Flag, 0, 1},
    {IbcSRE, kBoard, OptionValues::Flag, 0, 1},          {IbcEOSrd, kBoth, OptionValues::Flag, 0, 1},
    {IbcEOSwrt, kBoth, OptionValues::Flag, 0, 1},        {IbcEOScmp, kBoth, OptionValues::Flag, 0, 1},
    {IbcEOSchar, kBoth, OptionValues::Range, 0, 255},    {IbcPP2, kBoard, OptionValues::Flag, 0, 1},
    {IbcTIMING, kBoard, OptionValues::Range, 1, 3},      {IbcDMA, kBoard, OptionValues::Flag, 0, 1},
    {IbcReadAdjust, kBoth, OptionValues::Range, 0, 2},   {IbcWriteAdjust, kBoth, OptionValues::Range, 0, 2},
    {IbcSendLLO, kBoard, OptionValues::Flag, 0, 1},      {IbcSPollTime, kDevice, OptionValues::Range, 0, 17},
    {IbcPPollTime, kBoard, OptionValues::Range, 0, 17},  {IbcEndBitIsNormal, kBoth, OptionValues::Flag, 0, 1},
    {IbcUnAddr, kDevice, OptionValues::Flag, 0, 1},      {IbcSignalNumber, kBoard, OptionValues::Range, 0, 0x7FFFFFFF},
    {IbcBlockIfLocked, kBoth, OptionValues::Flag, 0, 1}, {IbcHSCableLength, kBoard, OptionValues::Range, 0, 15},
    {IbcIst, kBoard, OptionValues::Flag, 0, 1},          {IbcRsv, kBoard, OptionValues::Range, 0, 255},
    {IbcLON, kBoard, OptionValues::Flag, 0, 1},
};

std::int32_t at(const Options& o, int code) { return o[static_cast<std::size_t>(code)]; }

}  // namespace

const OptionRule* optionRule(std::int32_t code, bool board) {
  for (const OptionRule& r : kRules)
    if (r.code == code) return (r.applies & (board ? kBoard : kDevice)) ? &r : nullptr;
  return nullptr;
}

std::optional<std::int32_t> acceptedValue(const OptionRule& r, std::int32_t v) {
  switch (r.values) {
    case OptionValues::Flag: return v != 0 ? 1 : 0;
    case OptionValues::Range: return v >= r.min && v <= r.max ? std::optional(v) : std::nullopt;
    case OptionValues::Secondary: return validSecondary(v) ? std::optional(v) : std::nullopt;
    case OptionValues::ParallelPoll: return v == 0 || (v >= PPE && v <= 0x7F) ? std::optional(v) : std::nullopt;
  }
  return std::nullopt;
}

std::int32_t eosWord(const Options& o) {
  return at(o, IbcEOSchar) | (at(o, IbcEOSrd) ? REOS : 0) | (at(o, IbcEOSwrt) ? XEOS : 0) |
         (at(o, IbcEOScmp) ? BIN : 0);
}

void setEos(Options& o, std::int32_t v) {
  o[IbcEOSchar] = v & 0xFF;
  o[IbcEOSrd] = (v & REOS) ? 1 : 0;
  o[IbcEOSwrt] = (v & XEOS) ? 1 : 0;
  o[IbcEOScmp] = (v & BIN) ? 1 : 0;
}

bool validEos(std::int32_t v) { return (v & ~(0xFF | REOS | XEOS | BIN)) == 0; }

EosSpec readEos(const Options& o) {
  return {at(o, IbcEOSrd) != 0, static_cast<std::uint8_t>(at(o, IbcEOSchar)), at(o, IbcEOScmp) != 0};
}

EosSpec writeEos(const Options& o) {
  return {at(o, IbcEOSwrt) != 0, static_cast<std::uint8_t>(at(o, IbcEOSchar)), at(o, IbcEOScmp) != 0};
}

}  // namespace orvane::core
