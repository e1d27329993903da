// A [[fault]] table of a bench file or of a fault file: what fails, when,
// and for how long. The loader checks each one against the instruments and
// boards it names; the simulator (simdriver/faults/) makes it happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simdriver/bench/sim_time.h"

namespace orvane::sim {

enum class FaultKind {
  // An instrument's.
  PowerOff,    // neither listener nor talker; back at power-on state when it lasted
  NoResponse,  // a query's answer is never sent
  Slow,        // the answer comes `delay` later
  Garbled,     // the answer replaced, or cut short
  NoEoi,       // the last byte of the answer without EOI
  Error,       // an error into the error queue, with its ESR bit
  Srq,         // a request for service with `statusByte`
  Busy,        // pending operations do not complete
  // A board's.
  SrqStuck,     // SRQ held asserted with nobody requesting service
  BusError,     // every transfer fails with EBUS
  NoListeners,  // the cable out: no instrument of the board on the bus
};

// The kind's name as a bench file writes it ("no_response"), and back.
std::string_view faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindNamed(std::string_view name);
bool isBoardFault(FaultKind kind);
// Kinds that change the answer to a query (each match, or each query while the fault lasts).
bool changesAnswers(FaultKind kind);

inline constexpr SimTime kUntilTheEnd = -1;

struct FaultTable {
  std::string file;  // where it was written, for the notes of the trace
  int line = 0;
  FaultKind kind = FaultKind::PowerOff;
  std::string instrument;  // the instrument's name as its bench writes it; empty for a board fault
  int board = -1;          // 0..3 for a board fault

  // When: the unit whose header matches `on`, from its `occurrence`-th match
  // for `times` matches; or from simulated time `at`.
  std::string on;
  int occurrence = 1;
  int times = 1;
  std::optional<SimTime> at;
  SimTime lasts = kUntilTheEnd;  // for faults that last; from the trigger

  SimTime delay = 0;                                       // slow
  std::optional<std::string> response;                     // garbled: the answer's text, terminated as usual
  std::optional<std::vector<std::uint8_t>> responseBytes;  // garbled: every byte sent
  std::optional<std::size_t> truncate;                     // garbled: the first bytes only
  int code = 0;                                            // error
  std::string message;                                     // error
  std::uint8_t statusByte = 0;                             // srq (RQS always set)
};

// "file:line".
std::string faultPlace(const FaultTable& fault);

}  // namespace orvane::sim
