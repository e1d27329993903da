/*
 * Keeps a separate status per thread and turns a transfer's outcome into status bits.
 */
#include "drivercore/status.h"

#include "abi/gpib_codes.h"

namespace orvane::core {

Status& threadStatus() {
  thread_local Status status;
  return status;
}

std::int32_t transferBits(const Transfer& t, bool endBitIsNormal) {
  // Tested first, so a failed transfer never reports END, even with t.end set.
  if (t.error) return gpib::ERR | (t.timedOut ? gpib::TIMO : 0);
  if (!t.end || (t.endOnEosOnly && !endBitIsNormal)) return 0;
  return gpib::END;
}

}  // namespace orvane::core
