#include "simdriver/bench/common_commands.h"

#include <map>
#include <mutex>

#include "simdriver/bench/simulated_instrument.h"

namespace orvane::sim {

bool isCommonHeader(const std::string& header) {
  if (header.empty() || header[0] != '*') return false;
  // Asking the dispatch makes an instrument: each header is asked once.
  static std::mutex lock;
  static auto* known = new std::map<std::string, bool>;  // never destroyed, as the header below
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = known->find(header);
  if (found != known->end()) return found->second;
  const bool answered = SimulatedInstrument::answersCommonHeader(header);
  known->emplace(header, answered);
  return answered;
}

const ScpiHeader& errorQueueHeader() {
  // Never destroyed: an operation's thread may still run while the process ends.
  static const ScpiHeader* header = new ScpiHeader(*ScpiHeader::parse("SYSTem:ERRor[:NEXT]?", nullptr));
  return *header;
}

}  // namespace orvane::sim
