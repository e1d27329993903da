// The address a recording's descriptor was opened for: ibdev's board and
// addresses, or what ibfind's name resolved to (the record's `found`). Tools
// that follow descriptors through a recording (from-trace, diff) know a
// device by it, whatever number the driver gave its descriptor.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

struct OpenedAddress {
  int board = 0;
  std::optional<int> pad;  // none: the board itself
  int sad = 0;             // 0 for none, else 0x60..0x7E
  auto operator<=>(const OpenedAddress&) const = default;
};

// "gpib0 pad 16", "gpib1 pad 5 sad 96", "gpib0" for a board.
std::string addressText(const OpenedAddress& address);

// A call that opened a descriptor: ibdev, or ibfindA with a name.
bool opensDescriptor(const TraceRecord& record);
// The name ibfindA was given, as text.
std::optional<std::string> findName(const TraceRecord& record);
// Where the descriptor that a successful ibdev or ibfindA returned leads; none when the call
// failed, or ibfindA's record does not say where its name led.
std::optional<OpenedAddress> openedAddress(const TraceRecord& record);
// The descriptor a call opened (its result), when it succeeded.
std::optional<std::int32_t> openedDescriptor(const TraceRecord& record);
// A call that closes its descriptor (ibonl with 0).
bool closesDescriptor(const TraceRecord& record);

}  // namespace orvane::iotrace
