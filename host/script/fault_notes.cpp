/*
 * Collects the notes a simulated driver sends through a callback and hands them out in batches,
 * with one mutex guarding the list between sender and reader.
 */
#include "host/script/fault_notes.h"

#include "abi/driver_entries.h"
#include "platform/library_loader.h"

namespace orvane::script {

bool FaultNotes::listen() {
  using Listener = void(ORVANE_DRIVER_CALL*)(const char*, void*);
  using SetListener = void(ORVANE_DRIVER_CALL*)(Listener, void*);
  // The same library the module's lookup by name finds; kept loaded, as the module keeps it.
  const platform::LibraryHandle driver = platform::loadSystemLibrary(abi::kDriverLibraryName);
  if (driver == nullptr) return false;
  void* entry = platform::findExport(driver, "simControlSetFaultListener");
  // A driver without this export is not the simulated one, so its handle is given back.
  if (entry == nullptr) {
    platform::releaseLibrary(driver);
    return false;
  }
  // The static callback finds its object through this pointer, so the object must outlive the
  // driver's calls.
  reinterpret_cast<SetListener>(entry)(&FaultNotes::received, this);
  return true;
}

std::vector<std::string> FaultNotes::take() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> notes;
  // Swapping empties the list, so each note is handed out once.
  notes.swap(notes_);
  return notes;
}

void ORVANE_DRIVER_CALL FaultNotes::received(const char* note, void* context) {
  auto* self = static_cast<FaultNotes*>(context);
  std::lock_guard<std::mutex> guard(self->mutex_);
  self->notes_.emplace_back(note != nullptr ? note : "");
}

}  // namespace orvane::script
