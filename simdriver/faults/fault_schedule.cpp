/*
 * Decides when faults start and stop and carries out their effects. Faults arrive through install
 * or add, which turn the tables into running records; after that tick drives those set by time,
 * and unitReceived counts matching headers and hands an instrument the effects for the unit it is
 * receiving. Both paths share begin and the `begun` and `ended` flags, from which board states are
 * worked out again. Records refer to instruments by index, so the instrument list must stay as it
 * was when they were added.
 */
#include "simdriver/faults/fault_schedule.h"

#include <cstdio>

#include "abi/invariant.h"
#include "simdriver/bench/status_model.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/trace/call_trace.h"

namespace orvane::sim {
namespace {

std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Uses the largest unit that divides the time exactly, so nothing is rounded: 2000000 gives 2s,
// 1500000 gives 1500ms and 1500 gives 1500us.
std::string timeText(SimTime micros) {
  char text[32];
  if (micros % 1000000 == 0) std::snprintf(text, sizeof text, "%llds", static_cast<long long>(micros / 1000000));
  else if (micros % 1000 == 0) std::snprintf(text, sizeof text, "%lldms", static_cast<long long>(micros / 1000));
  else std::snprintf(text, sizeof text, "%lldus", static_cast<long long>(micros));
  return text;
}

std::string byteText(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// SYST:ERR? text of a fault's error: its code, and its message or the code's own.
std::string errorAnswer(const FaultTable& fault) {
  if (fault.message.empty()) return errorText(fault.code);
  std::string quoted;
  // A quote inside a quoted SCPI string is written twice, so a message a"b becomes a""b.
  for (char c : fault.message) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return std::to_string(fault.code) + ",\"" + quoted + "\"";
}

// Kinds with a later end to wait for. begin marks the others ended at once, and unitReceived lets
// a lasting kind hit on one match instead of `times`.
bool lasts(FaultKind kind) { return kind == FaultKind::PowerOff || kind == FaultKind::Busy || isBoardFault(kind); }

}  // namespace

// Dropping the records also drops their match counts. With an empty list, add then detaches the
// watcher from the instruments.
void FaultSchedule::install(SimState& s, const BusLock& lock, std::vector<FaultTable> faults) {
  faults_.clear();
  add(s, lock, std::move(faults));
}

void FaultSchedule::add(SimState& s, const BusLock& lock, std::vector<FaultTable> faults) {
  ORVANE_INVARIANT(lock.holds(s));
  state_ = &s;
  for (FaultTable& table : faults) {
    Running fault;
    if (!table.on.empty()) fault.on = ScpiHeader::parse(table.on, nullptr);
    if (!isBoardFault(table.kind)) {
      for (std::size_t i = 0; i < s.instruments.size(); ++i)
        if (lowerCase(s.instruments[i].device->config().name) == lowerCase(table.instrument))
          fault.instrument = static_cast<int>(i);
      if (fault.instrument < 0) continue;  // the loader checked the names against this bench
    }
    fault.table = std::move(table);
    faults_.push_back(std::move(fault));
  }
  // Every instrument's units count: a board fault's `on` matches units to any instrument of its board.
  for (BusInstrument& i : s.instruments) i.device->watchUnits(faults_.empty() ? nullptr : this);
}

void FaultSchedule::setListener(FaultNoteListener listener, void* context) {
  listener_ = listener;
  listenerContext_ = context;
}

Instrument* FaultSchedule::deviceOf(const Running& fault) const {
  if (fault.instrument < 0 || state_ == nullptr) return nullptr;
  // Installed over the instruments now on the bus; a new bench installs the faults afresh.
  ORVANE_INVARIANT(static_cast<std::size_t>(fault.instrument) < state_->instruments.size());
  return state_->instruments[static_cast<std::size_t>(fault.instrument)].device.get();
}

bool FaultSchedule::concerns(const Running& fault, const Instrument& instrument) const {
  if (fault.instrument >= 0) return deviceOf(fault) == &instrument;
  for (const BusInstrument& i : state_->instruments)
    if (i.device.get() == &instrument) return i.board == fault.table.board;
  return false;
}

std::string FaultSchedule::noteText(const Running& fault, const std::string& what) const {
  const FaultTable& t = fault.table;
  const std::string whose = t.instrument.empty() ? "gpib" + std::to_string(t.board) : t.instrument;
  return "fault " + faultPlace(t) + ": " + std::string(faultKindName(t.kind)) + " " + whose + ": " + what;
}

// `tookEffect` keeps the fault out of dormant's list. The listener gets a pointer into a local
// string, valid only during its call.
void FaultSchedule::note(Running& fault, const std::string& what) {
  fault.tookEffect = true;
  const std::string text = noteText(fault, what);
  trace::note(text);
  if (listener_ != nullptr) listener_(text.c_str(), listenerContext_);
}

std::vector<std::string> FaultSchedule::dormant(SimTime now) {
  std::vector<std::string> notes;
  for (Running& fault : faults_) {
    if (fault.tookEffect) continue;
    const FaultTable& t = fault.table;
    // The cases run in order: time not yet reached, time reached but no query came, header never
    // matched, matched too few times. With `occurrence` 3 and two matches the text ends in
    // "matched 2 times, not 3".
    std::string why;
    if (!fault.on && now < t.at.value_or(0))
      why = "the run ended at " + timeText(now) + ", before " + timeText(t.at.value_or(0));
    else if (!fault.on) why = "no query came to it while it lasted";
    else if (fault.matches == 0) why = "no unit matched " + t.on;
    else
      why = t.on + " matched " + std::to_string(fault.matches) + (fault.matches == 1 ? " time" : " times") + ", not " +
            std::to_string(t.occurrence);
    notes.push_back(noteText(fault, "never took effect: " + why));
    if (!fault.notedDormant) trace::note(notes.back());
    fault.notedDormant = true;
  }
  return notes;
}

void FaultSchedule::setBoardState(FaultKind kind, int board) {
  bool active = false;
  // Looks at all records, not just the one that changed: when two SrqStuck faults overlap on a
  // board, the end of the first leaves the line held until the second ends too. Hence callers set
  // `begun` or `ended` before calling.
  for (const Running& fault : faults_)
    active = active || (fault.table.kind == kind && fault.table.board == board && fault.begun && !fault.ended);
  Board& b = state_->boards[static_cast<std::size_t>(board)];
  if (kind == FaultKind::SrqStuck) b.srqStuck = active;
  if (kind == FaultKind::BusError) b.busError = active;
  if (kind == FaultKind::NoListeners)
    for (BusInstrument& i : state_->instruments)
      if (i.board == board) i.unplugged = active;
}

void FaultSchedule::begin(Running& fault, SimTime now, UnitFaults* unit, const std::string& header) {
  const FaultTable& t = fault.table;
  fault.begun = true;
  // Counted from `now`, which tick passes as the scheduled moment: a fault at 1 s lasting 500 ms
  // still ends at 1.5 s when the first look comes at 1.2 s.
  fault.endsAt = t.lasts == kUntilTheEnd ? kNeverTime : now + t.lasts;
  const std::string until = t.lasts == kUntilTheEnd ? "" : " for " + timeText(t.lasts);
  const std::string cause =
      unit ? " at " + header + " (match " + std::to_string(fault.matches) + ")" : " at " + timeText(now);
  Instrument* device = deviceOf(fault);
  switch (t.kind) {
    case FaultKind::PowerOff:
      // A match happens while the instrument is receiving the unit, so the effect is left in
      // `unit` for it to apply; by time there is no unit, and the device is called directly.
      if (unit) unit->powerOff = true;
      else device->setPoweredOn(false);
      note(fault, "switched off" + cause + until);
      break;
    case FaultKind::Busy:
      if (unit) unit->holdOperationsUntil = fault.endsAt;
      else device->holdOperations(fault.endsAt);
      note(fault, "pending operations do not complete" + cause + until);
      break;
    case FaultKind::Error:
      if (unit) unit->errors.emplace_back(t.code, errorAnswer(t));
      else device->injectError(t.code, errorAnswer(t));
      note(fault, "error " + errorAnswer(t) + " queued" + cause);
      break;
    case FaultKind::Srq:
      if (unit) unit->serviceRequest = t.statusByte;
      else device->requestService(t.statusByte);
      // 0x40 is the request-service bit of an IEEE 488 status byte, shown as a serial poll would
      // show it: 0x01 is noted as 0x41.
      note(fault, "requests service, status byte " + byteText(static_cast<std::uint8_t>(t.statusByte | 0x40)) + cause);
      break;
    case FaultKind::SrqStuck:
      setBoardState(t.kind, t.board);
      note(fault, "SRQ held asserted" + cause + until);
      break;
    case FaultKind::BusError:
      setBoardState(t.kind, t.board);
      note(fault, "transfers fail with EBUS" + cause + until);
      break;
    case FaultKind::NoListeners:
      setBoardState(t.kind, t.board);
      note(fault, "cable unplugged, no instrument on the bus" + cause + until);
      break;
    default: break;
  }
  // One-shot kinds have nothing to undo, so end is never run for them.
  if (!lasts(t.kind)) fault.ended = true;
}

void FaultSchedule::end(Running& fault) {
  // Set before setBoardState, which would otherwise still count this fault as active.
  fault.ended = true;
  const FaultTable& t = fault.table;
  switch (t.kind) {
    case FaultKind::PowerOff:
      deviceOf(fault)->setPoweredOn(true);
      note(fault, "switched on again: power-on state (*RST, PON in the ESR)");
      break;
    case FaultKind::Busy: note(fault, "pending operations complete again"); break;
    case FaultKind::SrqStuck:
      setBoardState(t.kind, t.board);
      note(fault, "SRQ released");
      break;
    case FaultKind::BusError:
      setBoardState(t.kind, t.board);
      note(fault, "transfers work again");
      break;
    case FaultKind::NoListeners:
      setBoardState(t.kind, t.board);
      note(fault, "cable plugged in again");
      break;
    default: break;
  }
}

void FaultSchedule::tick(SimState& s, const BusLock& lock) {
  ORVANE_INVARIANT(lock.holds(s));
  if (faults_.empty() || state_ != &s) return;
  const SimTime now = s.clock.now();
  for (Running& fault : faults_) {
    // A lasting fault whose whole span passed between two looks begins and ends in this one pass,
    // so both notes appear. Kinds that change answers are left to unitReceived.
    if (!fault.begun && fault.table.at && *fault.table.at <= now && !changesAnswers(fault.table.kind))
      begin(fault, *fault.table.at, nullptr, "");
    if (fault.begun && !fault.ended && fault.endsAt <= now) end(fault);
  }
}

std::optional<SimTime> FaultSchedule::nextChange(SimTime now) const {
  std::optional<SimTime> next;
  auto consider = [&](SimTime at) {
    // Strictly later than `now`, so a caller that waits for the result moves forward; kNeverTime
    // is no moment to wait for.
    if (at > now && at < kNeverTime && (!next || at < *next)) next = at;
  };
  for (const Running& fault : faults_) {
    if (changesAnswers(fault.table.kind)) continue;
    if (!fault.begun && fault.table.at) consider(*fault.table.at);
    if (fault.begun && !fault.ended) consider(fault.endsAt);
  }
  return next;
}

// Several faults may hit the same unit: their delays add up, while a later Garbled replaces the
// answer of an earlier one.
UnitFaults FaultSchedule::unitReceived(const Instrument& instrument, const std::string& header, SimTime now) {
  UnitFaults unit;
  for (Running& fault : faults_) {
    const FaultTable& t = fault.table;
    if (!concerns(fault, instrument)) continue;
    bool hits = false;
    if (fault.on) {
      if (!fault.on->matches(header)) continue;
      ++fault.matches;
      // Hits run from `occurrence` for `times` matches: with 3 and 2, matches 3 and 4 hit and
      // match 5 does not, as 5 - 3 is no longer below 2. The first test also keeps the difference
      // from going negative.
      hits = fault.matches >= t.occurrence && fault.matches - t.occurrence < (lasts(t.kind) ? 1 : t.times);
    } else if (changesAnswers(t.kind)) {
      // A fault by time changes every answer while it lasts.
      const SimTime endsAt = t.lasts == kUntilTheEnd ? kNeverTime : *t.at + t.lasts;
      // The end is exclusive: for a fault at 1 s lasting 2 s, a query at 3 s is answered as usual.
      // `header` must not be empty, and a timed fault must have `at`.
      hits = header.back() == '?' && now >= *t.at && now < endsAt;
    }
    if (!hits) continue;
    const std::string match = fault.on ? " (match " + std::to_string(fault.matches) + ")" : " at " + timeText(now);
    switch (t.kind) {
      case FaultKind::NoResponse:
        unit.withheld = true;
        note(fault, "no answer to " + header + match);
        break;
      case FaultKind::Slow:
        unit.delay += t.delay;
        note(fault, "the answer to " + header + " comes " + timeText(t.delay) + " later" + match);
        break;
      case FaultKind::Garbled:
        unit.response = t.response;
        unit.responseBytes = t.responseBytes;
        unit.truncate = t.truncate;
        note(fault, "the answer to " + header +
                        (t.truncate ? " cut to " + std::to_string(*t.truncate) + " bytes" : std::string(" replaced")) +
                        match);
        break;
      case FaultKind::NoEoi:
        unit.withoutEoi = true;
        note(fault, "the answer to " + header + " ends without EOI" + match);
        break;
      default:
        // A one-shot kind begins anew at each hit, so an Error with `times` 2 is queued twice; a
        // lasting one begins once.
        if (!fault.begun || !lasts(t.kind)) begin(fault, now, &unit, header);
        break;
    }
  }
  return unit;
}

}  // namespace orvane::sim
