/*
 * Gathers text notes from the simulated driver through entry points looked up at run time; when
 * one is absent, there is simply nothing to report. After listen, the driver calls received with
 * this object as context, so the object must stay in place while calls can come. received and take
 * share the list under the mutex, while dormant asks the driver directly.
 */
#include "host/script/fault_notes.h"

#include <algorithm>
#include <cstdint>

#include "host/script/simulator_controls.h"

namespace orvane::script {

bool FaultNotes::listen() {
  using Listener = void(ORVANE_DRIVER_CALL*)(const char*, void*);
  using SetListener = void(ORVANE_DRIVER_CALL*)(Listener, void*);
  void* entry = simulatorControl("simControlSetFaultListener");
  if (entry == nullptr) return false;
  reinterpret_cast<SetListener>(entry)(&FaultNotes::received, this);
  return true;
}

std::vector<std::string> FaultNotes::dormant() {
  using DormantFaults = std::int32_t(ORVANE_DRIVER_CALL*)(char*, std::int32_t);
  void* entry = simulatorControl("simControlDormantFaults");
  if (entry == nullptr) return {};
  const auto call = reinterpret_cast<DormantFaults>(entry);
  // The first call only asks for the length; the extra byte leaves room for a terminator, cut off
  // again afterwards.
  const std::int32_t length = call(nullptr, 0);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  call(text.data(), static_cast<std::int32_t>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  std::vector<std::string> notes;
  for (std::size_t start = 0; start < text.size();) {
    // The last line needs no newline: "a\nbc" gives "a" and "bc".
    const std::size_t end = std::min(text.find('\n', start), text.size());
    notes.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return notes;
}

std::vector<std::string> FaultNotes::take() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> notes;
  notes.swap(notes_);
  return notes;
}

void ORVANE_DRIVER_CALL FaultNotes::received(const char* note, void* context) {
  auto* self = static_cast<FaultNotes*>(context);
  std::lock_guard<std::mutex> guard(self->mutex_);
  // A std::string cannot be built from null, so that becomes an empty note.
  self->notes_.emplace_back(note != nullptr ? note : "");
}

}  // namespace orvane::script
