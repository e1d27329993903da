// The [[fault]] tables of a bench, made to happen: by message counts, seen
// as each instrument receives its units, and by simulated time, looked at
// as each call begins and while a call waits. Each fault that takes effect
// is a note in the simulator's trace, and goes to a listener (the host).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "abi/calling_conventions.h"
#include "simdriver/bench/fault_table.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bench/scpi_header.h"

namespace orvane::sim {

struct SimState;
class BusLock;

using FaultNoteListener = void(ORVANE_DRIVER_CALL*)(const char* note, void* context);

class FaultSchedule final : public UnitWatcher {
 public:
  // The faults of the instruments now on the bus, in place of any before.
  void install(SimState& s, const BusLock& lock, std::vector<FaultTable> faults);
  // More faults (a fault file's) beside those.
  void add(SimState& s, const BusLock& lock, std::vector<FaultTable> faults);
  // Faults that begin or end by the simulated time now.
  void tick(SimState& s, const BusLock& lock);
  // The next moment a fault begins or ends by time, after `now`.
  std::optional<SimTime> nextChange(SimTime now) const;
  UnitFaults unitReceived(const Instrument& instrument, const std::string& header, SimTime now) override;
  void setListener(FaultNoteListener listener, void* context);
  // A note for each fault that has not taken effect by now (the end of a
  // run), in the order declared; each also goes to the trace.
  std::vector<std::string> dormant(SimTime now);  // the trace gets each once

 private:
  struct Running {
    FaultTable table;
    std::optional<ScpiHeader> on;
    int instrument = -1;  // in the state's instruments; -1 for a board fault
    int matches = 0;
    bool begun = false;
    bool ended = false;
    bool tookEffect = false;    // noted at least once
    bool notedDormant = false;  // the trace says it never took effect
    SimTime endsAt = kNeverTime;
  };
  Instrument* deviceOf(const Running& fault) const;
  bool concerns(const Running& fault, const Instrument& instrument) const;
  // A fault that lasts, or happens once: begun now, by time or by a match (then `unit` is filled).
  void begin(Running& fault, SimTime now, UnitFaults* unit, const std::string& header);
  void end(Running& fault);
  void setBoardState(FaultKind kind, int board);
  void note(Running& fault, const std::string& what);
  std::string noteText(const Running& fault, const std::string& what) const;

  SimState* state_ = nullptr;
  std::vector<Running> faults_;
  FaultNoteListener listener_ = nullptr;
  void* listenerContext_ = nullptr;
};

}  // namespace orvane::sim
