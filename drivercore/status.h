// The status words of the NI-488.2 calls: ibsta, iberr and ibcntl, of the
// calling thread (ThreadIbsta and the others) and, as each call ends, of the
// process; and the bits that end a transfer.
#pragma once

#include <cstdint>

#include "drivercore/bus.h"

namespace orvane::core {

struct Status {
  std::int32_t sta = 0, err = 0, cntl = 0;
};

// The calling thread's own status.
Status& threadStatus();

// ERR with TIMO as the transfer failed, else END as it ended; without
// `endBitIsNormal` (IbcEndBitIsNormal 0) END only for EOI, not for the EOS byte.
std::int32_t transferBits(const Transfer& t, bool endBitIsNormal = true);

}  // namespace orvane::core
