// The records that calls fill, kept from call to call: a call in a row of
// calls takes the room an earlier one gave back and allocates nothing.
#pragma once

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "abi/entry_roles.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace {

// An empty record for a call to fill, with the room of an earlier one kept.
// Its arguments are left for the next call to fill in place.
struct RecordRoom {
  TraceRecord record;
  // The room of the record's bytes while it shows none, and of the values
  // of outputs it no longer has.
  Bytes received;
  Bytes argumentBytes[abi::kMaxArguments];
  std::vector<TraceOutput> outputs;
};

// Bytes a record no longer shows, their room kept for the next call that has
// some: a reset would free them, and that call allocate them again.
inline void setAside(std::optional<Bytes>& bytes, Bytes& room) noexcept {
  if (!bytes) return;
  room = std::move(*bytes);
  bytes.reset();
}

// The record's bytes again, in the room kept.
inline Bytes& takeUp(std::optional<Bytes>& bytes, Bytes& room) {
  if (!bytes) bytes.emplace(std::move(room));
  return *bytes;
}

class RecordRooms {
 public:
  RecordRoom* take();
  // The record back when written, emptied for the next call.
  void giveBack(RecordRoom* room) noexcept;

 private:
  std::atomic<RecordRoom*> spare_{nullptr};
};

}  // namespace orvane::iotrace
