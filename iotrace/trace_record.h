// One traced driver call, and its two renderings: a text line for people and
// a JSON object (one line of a JSON Lines file) for tools. The JSON form
// keeps every byte, so a tool rebuilds the call from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abi/entry_roles.h"

namespace orvane::iotrace {

// A trace shows each argument by the role it has in its entry (abi/entry_roles.h).
using abi::ArgRole;
// The name a trace gives an argument of that role.
const char* roleName(ArgRole role);

using Bytes = std::vector<std::uint8_t>;

// Of the bytes of one call (the data it sends, the bytes it read), a record
// keeps the first this many; a record that left some out says so.
inline constexpr std::size_t kMaxRecordedBytes = std::size_t{1} << 20;

struct TraceArgument {
  ArgRole role = ArgRole::Word;
  std::int64_t word = 0;           // the word as passed; an address as an unsigned number
  std::optional<Bytes> bytes;      // data, commands or a name the driver reads
  std::vector<std::int64_t> list;  // an address list's entries (without NOADDR)
  bool notSent = false;            // data or commands of a call the driver rejected: no bytes recorded
};

// A value a call wrote back (spr, value, results), by the role of its argument.
struct TraceOutput {
  ArgRole role = ArgRole::OutValue;
  std::vector<std::int64_t> values;
};

// Where a descriptor that ibfind opened is: its board, and for a device its
// primary and secondary address as ibask reports them (IbaBNA, IbaPAD,
// IbaSAD). A name that resolved to a board has the board alone.
struct FoundAddress {
  std::int32_t board = 0;
  std::optional<std::int32_t> pad;
  std::optional<std::int32_t> sad;
};

struct TraceRecord {
  std::uint64_t sequence = 0;
  std::string wallTime;                                 // UTC, "2026-12-24T10:21:27.123456Z"
  std::int64_t durationMicros = 0;                      // wall-clock time the call took
  std::optional<std::int64_t> simulatedMicros;          // the simulated clock when the call began
  std::optional<std::int64_t> simulatedDurationMicros;  // and how far it moved during the call
  std::uint32_t thread = 0;                             // 1 for the first thread that called, 2 for the next...
  std::string entry;
  std::vector<TraceArgument> arguments;
  std::optional<std::int64_t> result;  // absent for the multi-device routines
  bool hasStatus = false;              // false for the per-thread entries
  std::int32_t ibsta = 0;
  std::int32_t iberr = 0;
  std::int32_t ibcntl = 0;
  std::optional<Bytes> received;  // bytes read; for ibrda, on the call that sees it complete
  std::vector<TraceOutput> outputs;
  std::optional<FoundAddress> found;  // after a successful ibfind
  bool truncated = false;             // bytes beyond kMaxRecordedBytes were left out
};

// A line that is not a call: why the driver cannot be loaded, a bench error.
struct TraceNote {
  std::string wallTime;
  std::string text;
};

// Whether the word of that role is an address of storage (its number means nothing to a reader).
bool isPointerRole(ArgRole role);
// The role of a name that roleName gives.
std::optional<ArgRole> roleNamed(std::string_view name);

}  // namespace orvane::iotrace

// The jobs done with records, each in a file of its own, for the callers that
// take them all from here.
#include "iotrace/record_json_reader.h"
#include "iotrace/record_json_writer.h"
#include "iotrace/record_text.h"
#include "iotrace/wall_clock.h"
