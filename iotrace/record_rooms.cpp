#include "iotrace/record_rooms.h"

namespace orvane::iotrace {

RecordRoom* RecordRooms::take() {
  if (RecordRoom* spare = spare_.exchange(nullptr, std::memory_order_acquire)) return spare;
  return new RecordRoom;
}

void RecordRooms::giveBack(RecordRoom* room) noexcept {
  // Emptied field by field, its strings and lists keeping their room (a
  // fresh record assigned over it costs as much as the rest of the call).
  TraceRecord& r = room->record;
  r.sequence = 0;
  r.wallTime.clear();
  r.durationMicros = 0;
  r.simulatedMicros.reset();
  r.simulatedDurationMicros.reset();
  r.thread = 0;
  r.entry.clear();
  r.result.reset();
  r.hasStatus = false;
  r.ibsta = r.iberr = r.ibcntl = 0;
  setAside(r.received, room->received);
  // Of its outputs and those kept from before, the larger set is kept: the
  // room of the values of the next calls' outputs.
  if (r.outputs.size() > room->outputs.size()) r.outputs.swap(room->outputs);
  r.outputs.clear();
  r.found.reset();
  r.truncated = false;
  RecordRoom* empty = nullptr;
  if (!spare_.compare_exchange_strong(empty, room, std::memory_order_release)) delete room;
}

}  // namespace orvane::iotrace
