#include "simdriver/bench/common_commands.h"

#include <algorithm>

namespace orvane::sim {

bool isCommonHeader(std::string_view header) {
  return std::find(kCommonHeaders.begin(), kCommonHeaders.end(), header) != kCommonHeaders.end();
}

const ScpiHeader& errorQueueHeader() {
  // Never destroyed: an operation's thread may still run while the process ends.
  static const ScpiHeader* header = new ScpiHeader(*ScpiHeader::parse("SYSTem:ERRor[:NEXT]?", nullptr));
  return *header;
}

}  // namespace orvane::sim
