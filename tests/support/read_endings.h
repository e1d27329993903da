// Every way a read can end, for tables of reads: rejected by the driver
// before any transfer (the count left over from the call before, the buffer
// untouched), stopped part-way with EABO, complete.
//
// The status bits and the error codes are stated here by value, on purpose,
// not taken from abi/gpib_codes.h: a wrong code there shows as a read taken
// or refused wrongly.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test_support {

inline constexpr std::int32_t kReadErr = 0x8000, kReadTimo = 0x4000, kReadEnd = 0x2000, kReadCmpl = 0x0100;
inline constexpr std::int32_t kReadEabo = 6;

struct ReadEnding {
  std::string name;
  bool rejected;
  std::int32_t ibsta, iberr;
  std::string bytes;  // what the driver read, and counts
};

inline void PrintTo(const ReadEnding& e, std::ostream* os) { *os << e.name; }

// Every error code the driver may report, but EABO: each rejects a read
// before a byte moves. 24 (a configuration warning), 50 and a code without a
// name stand for any other.
inline const std::pair<const char*, std::int32_t> kRejectingErrors[] = {
    {"EDVR", 0},  {"ECIC", 1},  {"ENOL", 2},  {"EADR", 3},  {"EARG", 4},  {"ESAC", 5},  {"ENEB", 7},    {"EDMA", 8},
    {"EOIP", 10}, {"ECAP", 11}, {"EFSO", 12}, {"EBUS", 14}, {"ESTB", 15}, {"ESRQ", 16}, {"ETAB", 20},   {"ELCK", 21},
    {"EARM", 22}, {"EHDL", 23}, {"ECFG", 24}, {"EWIP", 26}, {"ERST", 27}, {"EPWR", 28}, {"Code50", 50}, {"Code99", 99},
};

inline std::vector<ReadEnding> readEndings() {
  std::vector<ReadEnding> endings;
  for (const auto& [name, code] : kRejectingErrors)
    endings.push_back({std::string("RejectedWith") + name, true, kReadErr | kReadCmpl, code, ""});
  endings.push_back({"StoppedByTheTimeLimit", false, kReadErr | kReadTimo | kReadCmpl, kReadEabo, "abc"});
  endings.push_back({"StoppedByIbstop", false, kReadErr | kReadCmpl, kReadEabo, std::string("a\0\xA5", 3)});
  endings.push_back({"Complete", false, kReadEnd | kReadCmpl, 0, "hello"});
  return endings;
}

}  // namespace orvane::test_support
