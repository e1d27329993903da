// The IEEE 488.2 common commands and queries a simulated instrument answers
// from its status model, and the error queue's query: what every bench
// instrument knows without a table of its own.
#pragma once

#include <array>
#include <string_view>

#include "simdriver/bench/scpi_header.h"

namespace orvane::sim {

inline constexpr std::array<std::string_view, 19> kCommonHeaders = {
    "*IDN?", "*RST", "*CLS",  "*ESE", "*ESE?", "*ESR?", "*SRE",  "*SRE?", "*STB?", "*OPC",
    "*OPC?", "*TRG", "*TST?", "*WAI", "*IST?", "*PRE",  "*PRE?", "*PSC",  "*PSC?"};

bool isCommonHeader(std::string_view header);

// SYSTem:ERRor[:NEXT]? in all its spellings.
const ScpiHeader& errorQueueHeader();

}  // namespace orvane::sim
