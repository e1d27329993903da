// What every bench instrument knows without a table of its own: the IEEE
// 488.2 common commands and queries of its status model, and the error
// queue's query.
#pragma once

#include <string>

#include "simdriver/bench/scpi_header.h"

namespace orvane::sim {

// Whether a common command or query (`*ESE`, `*IDN?`) answers the header,
// asked of the instruments' own dispatch: a `*` header it does not know it
// takes too, with -113, and is not answered. Any case.
bool isCommonHeader(const std::string& header);

// SYSTem:ERRor[:NEXT]? in all its spellings.
const ScpiHeader& errorQueueHeader();

}  // namespace orvane::sim
