/*
 * Follows the calls of a GPIB recording in order and sorts what they show about the instruments by
 * device address. take is the way in: it sets the clock, keeps track of what each descriptor
 * stands for, and hands the call to onDevice and onBoard. These pass messages and responses to
 * conversations_, and evidence such as polls, triggers and waits for service to inference_. Calls
 * must come in recorded order, because descriptor settings, the addressing left by SendSetup and
 * ReceiveSetup, and the clock all carry over from one call to the next. Data that cannot be placed
 * or is cut short is listed through leaveOut.
 */
#include "benchtool/recording_session.h"

#include <algorithm>

#include "abi/gpib_codes.h"
#include "iotrace/opened_address.h"

namespace orvane::benchtool {
namespace {

using iotrace::ArgRole;
using iotrace::TraceRecord;

// Limits the notes and the left-out lines kept for showing, each list on its own.
constexpr std::size_t kShown = 20;

bool failed(const TraceRecord& r) { return r.hasStatus && (r.ibsta & gpib::ERR) != 0; }

// A missing argument reads as 0, so callers need not check how many the record has.
std::int64_t word(const TraceRecord& r, std::size_t i) { return i < r.arguments.size() ? r.arguments[i].word : 0; }

// Null both for a missing argument and for one without bytes; the pointer reaches into the record
// and lasts no longer than it.
const iotrace::Bytes* bytesAt(const TraceRecord& r, std::size_t i) {
  return i < r.arguments.size() && r.arguments[i].bytes ? &*r.arguments[i].bytes : nullptr;
}

const std::vector<std::int64_t>& listAt(const TraceRecord& r, std::size_t i) {
  // Static, because the function returns a reference and needs an empty list that outlives the
  // call.
  static const std::vector<std::int64_t> none;
  return i < r.arguments.size() ? r.arguments[i].list : none;
}

std::string text(const iotrace::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the call wrote back for that argument, when it holds a value.
const iotrace::TraceOutput* output(const TraceRecord& r, ArgRole role) {
  // Outputs without values are passed over, so callers may use front() on what they get.
  for (const iotrace::TraceOutput& o : r.outputs)
    if (o.role == role && !o.values.empty()) return &o;
  return nullptr;
}

// 488.2 routines: pad in the low byte, sad in the high byte.
DeviceAddress fromWord(int board, std::int64_t word) {
  // For example 0x6005 gives pad 5 and sad 0x60 (96).
  return {board, static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF)};
}

// How long a wait took: the simulated clock when the recording has it. A wait known only by
// its wall-clock time lasts at least 1 ms, so that in the replay the request comes after the
// calls in between, which take bus time, and the driver's autopoll does not take it before
// the wait begins.
std::int64_t waited(const TraceRecord& r) {
  // A simulated wait of 0 becomes 1; a wait known by wall clock as 300 becomes 1000.
  if (r.simulatedDurationMicros) return std::max<std::int64_t>(*r.simulatedDurationMicros, 1);
  return std::max<std::int64_t>(r.durationMicros, 1000);
}

bool failedWith(const TraceRecord& r, std::int32_t error) { return failed(r) && r.iberr == error; }

std::int64_t timeLimit(std::int64_t code) {
  // A code outside the table gives 0, which leaves the recorded length as it is where advance
  // takes the larger of the two.
  return code >= 0 && code < gpib::kTimeoutCodes ? gpib::kTimeoutMicros[code] : 0;
}

std::int64_t took(const TraceRecord& r) {
  return r.simulatedDurationMicros ? *r.simulatedDurationMicros : r.durationMicros;
}

}  // namespace

void RecordingSession::leaveOut(std::size_t line, const std::string& what) {
  // Counts past the limit too: after 25 calls left out the count is 25 while the list holds 20.
  ++leftOutCount_;
  if (leftOut_.size() < kShown) leftOut_.push_back("line " + std::to_string(line) + ": " + what);
}

void RecordingSession::note(const iotrace::TraceNote& note) {
  if (notes_.size() < kShown) notes_.push_back(note.text);
}

void RecordingSession::open(const TraceRecord& r, std::size_t line) {
  const std::optional<std::int32_t> ud = iotrace::openedDescriptor(r);
  if (!ud) return;
  // A descriptor number can be given out again after a close, so what it stood for before is
  // forgotten first, even when the new address turns out to be unknown.
  devices_.erase(*ud);
  unplaced_.erase(*ud);
  const std::optional<std::string> name = iotrace::findName(r);
  const std::optional<iotrace::OpenedAddress> address = iotrace::openedAddress(r);
  if (!address) {
    // Remembered by name so that take can report data passing through this descriptor, whose
    // instrument is not known.
    if (name) unplaced_[*ud] = *name;
    return;
  }
  if (!address->pad) {
    // A board: the simulator opens gpib0..gpib3 by name itself; any other name it does not know.
    if (name && *name != "gpib" + std::to_string(address->board))
      leaveOut(line, "ibfind \"" + *name + "\" opened board gpib" + std::to_string(address->board) +
                         "; the simulated driver knows boards by the names gpib0 .. gpib3 only");
    // Boards stay out of devices_, and onBoard depends on that: it takes a wait with SRQI on a
    // descriptor not found there as a board's wait.
    return;
  }
  // ibdev gives EOT and EOS; a name opens a device with EOI on, as drivers configure one by default.
  const bool byName = r.entry == "ibfind";
  // The ibdev arguments 5, 4 and 3 are EOS, EOT and time limit, read backwards here to fit the
  // order of Device's members.
  const Device device{{address->board, *address->pad, address->sad},
                      byName ? 0 : static_cast<std::int32_t>(word(r, 5)),
                      byName || word(r, 4) != 0,
                      byName ? gpib::T10s : static_cast<std::int32_t>(word(r, 3))};
  devices_[*ud] = device;
  if (name) inference_.named(device.address, *name, line);
}

std::int64_t RecordingSession::startOf(const TraceRecord& r) const {
  // Without a simulated time the call starts where the last one ended, so such calls lie end to
  // end.
  return r.simulatedMicros ? *r.simulatedMicros : clock_;
}

void RecordingSession::advance(const TraceRecord& r, std::int64_t start, const Device* device) {
  if (r.simulatedMicros) {
    clock_ = start + r.simulatedDurationMicros.value_or(0);
    return;
  }
  std::int64_t length = r.durationMicros;
  // A call that timed out lasted at least its time limit, whatever the wall clock says: 2000
  // recorded under a limit of one second moves the clock by 1000000. Without a known device, ten
  // seconds is assumed.
  if ((r.ibsta & gpib::TIMO) != 0) length = std::max(length, timeLimit(device ? device->tmo : gpib::T10s));
  clock_ = start + length;
}

void RecordingSession::take(const TraceRecord& r, std::size_t line) {
  ++calls_;
  if (firstTime_.empty()) firstTime_ = r.wallTime;
  lastTime_ = r.wallTime;
  const std::int64_t start = startOf(r);
  // inference_ gets the start of the call before any evidence from it; by the time the handlers
  // run, clock_ already stands at its end.
  inference_.now(start);
  if (iotrace::opensDescriptor(r)) {
    open(r, line);
    advance(r, start, nullptr);
    return;
  }
  std::optional<std::int32_t> ud;
  if (!r.arguments.empty() && r.arguments[0].role == ArgRole::Ud) ud = static_cast<std::int32_t>(r.arguments[0].word);
  auto device = ud ? devices_.find(*ud) : devices_.end();
  // Comes before configure, so an ibtmo call is itself timed under the old limit.
  advance(r, start, device != devices_.end() ? &device->second : nullptr);
  if (ud && device == devices_.end()) {
    const auto unplaced = unplaced_.find(*ud);
    // Reported just when data is lost: something was received, or a call whose name begins with
    // "ibwrt" succeeded. Other calls on such a descriptor pass silently.
    if (unplaced != unplaced_.end() && (r.received || (r.entry.rfind("ibwrt", 0) == 0 && !failed(r))))
      leaveOut(line, r.entry + " on the descriptor of ibfind \"" + unplaced->second +
                         "\", whose address the recording does not give");
  }
  if (r.truncated) {
    cut(r, device != devices_.end() ? &device->second.address : nullptr, line);
    return;
  }
  if (device != devices_.end()) {
    // The order matters: onDevice sees the settings in force when the call was made, configure
    // then applies a successful change for later calls, and the erase comes last because both use
    // the entry it removes.
    onDevice(r, device->second, line);
    if (!failed(r)) configure(r, *ud, device->second);
    if (iotrace::closesDescriptor(r)) devices_.erase(device);
  } else if (ud && iotrace::closesDescriptor(r)) {
    unplaced_.erase(*ud);
  }
  // Device calls come here as well; onBoard returns early unless the first argument is a board.
  onBoard(r, line);
}

// The recording keeps only the first bytes of this call's data: neither the message nor the
// response it read is known whole.
void RecordingSession::cut(const TraceRecord& r, const DeviceAddress* device, std::size_t line) {
  leaveOut(line, r.entry + ": the recording keeps only the first bytes of its data");
  // The address comes from the descriptor, or from a board and address pair as in Send. When a
  // call has neither, as with a list of addresses, the left-out line is the only trace.
  std::optional<DeviceAddress> address;
  if (device) address = *device;
  else if (r.arguments.size() > 1 && r.arguments[0].role == ArgRole::Board && r.arguments[1].role == ArgRole::Address)
    address = fromWord(static_cast<int>(r.arguments[0].word), r.arguments[1].word);
  // The flag is true for a message cut short and false for a response.
  if (address) conversations_.lost(*address, !r.received);
}

void RecordingSession::configure(const TraceRecord& r, std::int32_t, Device& device) {
  const std::string& e = r.entry;
  // After ibpad or ibsad the same descriptor stands for another address, so later traffic joins
  // that address's conversation. The EOS settings share one word, and each change keeps the other
  // bits: 0x040A with a new EOS character 0x0D becomes 0x040D, with REOS still set.
  if (e == "ibpad") device.address.pad = static_cast<int>(word(r, 1));
  else if (e == "ibsad") device.address.sad = static_cast<int>(word(r, 1));
  else if (e == "ibeos") device.eosMode = static_cast<std::int32_t>(word(r, 1));
  else if (e == "ibtmo") device.tmo = static_cast<std::int32_t>(word(r, 1));
  else if (e == "ibconfig" && word(r, 1) == gpib::IbcTMO) device.tmo = static_cast<std::int32_t>(word(r, 2));
  else if (e == "ibeot" || (e == "ibconfig" && word(r, 1) == gpib::IbcEOT))
    device.eot = word(r, e == "ibeot" ? 1 : 2) != 0;
  else if (e == "ibconfig" && word(r, 1) == gpib::IbcEOSchar)
    device.eosMode = (device.eosMode & ~0xFF) | static_cast<std::int32_t>(word(r, 2) & 0xFF);
  else if (e == "ibconfig" && word(r, 1) == gpib::IbcEOSrd)
    device.eosMode = word(r, 2) ? (device.eosMode | gpib::REOS) : (device.eosMode & ~gpib::REOS);
}

void RecordingSession::onDevice(const TraceRecord& r, const Device& device, std::size_t line) {
  const std::string& e = r.entry;
  // A write that found no listener is evidence about the address, so this failure is used while
  // other failed writes give no message.
  if ((e == "ibwrt" || e == "ibwrta") && failedWith(r, gpib::ENOL)) {
    inference_.noListener(device.address, line);
  } else if ((e == "ibwrt" || e == "ibwrta") && !failed(r) && bytesAt(r, 1)) {
    conversations_.write(device.address, text(*bytesAt(r, 1)), device.eot, line);
  } else if (e == "ibtrg" && !failed(r)) {
    inference_.commandPassed(device.address, line);
    inference_.trigger(device.address);
  } else if (e == "ibclr" && !failed(r)) {
    inference_.commandPassed(device.address, line);
    conversations_.cleared(device.address);
  } else if (e == "ibrsp" && !failed(r)) {
    if (const iotrace::TraceOutput* spr = output(r, ArgRole::StatusByte))
      inference_.poll(device.address, static_cast<int>(spr->values.front() & 0xFF));
  } else if (e == "ibwait" && (word(r, 1) & gpib::RQS) && (r.ibsta & gpib::RQS)) {
    // RQS is tested before TIMO, so a wait that ended with both bits counts as a request that
    // came.
    inference_.serviceWait(device.address, waited(r));
  } else if (e == "ibwait" && (word(r, 1) & gpib::RQS) && (r.ibsta & gpib::TIMO)) {
    // clock_ is the moment the wait gave up, since take has already advanced it.
    inference_.serviceWaitTimedOut(device.address, line, clock_);
  }
  // Not part of the chain above: an ibrd that received nothing must still reach read, which
  // recognises a timeout. For other reading calls the count is 0, which turns off the short-read
  // test there.
  if (r.received || e == "ibrd") {
    const bool eos = (device.eosMode & gpib::REOS) != 0;
    read(device.address, r, eos, static_cast<std::uint8_t>(device.eosMode & 0xFF), e == "ibrd" ? word(r, 2) : 0, line);
  }
}

void RecordingSession::onBoard(const TraceRecord& r, std::size_t line) {
  const std::string& e = r.entry;
  if (r.arguments.empty() || r.arguments[0].role != ArgRole::Board) {
    // A board descriptor's wait for SRQ (ibwait with SRQI).
    const auto ud = static_cast<std::int32_t>(word(r, 0));
    if (e == "ibwait" && (word(r, 1) & gpib::SRQI) && (r.ibsta & gpib::SRQI) && !devices_.count(ud))
      inference_.boardServiceWait(ud, waited(r));
    else if (e == "ibwait" && (word(r, 1) & gpib::SRQI) && (r.ibsta & gpib::TIMO) && !devices_.count(ud))
      inference_.boardServiceWaitTimedOut(ud, line, clock_);
    return;
  }
  const int board = static_cast<int>(word(r, 0));
  if (e == "Receive" || e == "RcvRespMsg") {
    // RcvRespMsg names no talker, so the one from the last ReceiveSetup on this board is used.
    const DeviceAddress talker = fromWord(board, e == "Receive" ? word(r, 1) : talker_[board]);
    const std::int64_t mode = word(r, e == "Receive" ? 4 : 3);
    const std::int64_t count = word(r, e == "Receive" ? 3 : 2);
    // The mode is either STOPend, ending at END, or the byte to stop at: 0x0A makes a newline end
    // the response.
    read(talker, r, (mode & gpib::STOPend) == 0, static_cast<std::uint8_t>(mode & 0xFF), count, line);
  }
  if (e == "Send" && failedWith(r, gpib::ENOL)) inference_.noListener(fromWord(board, word(r, 1)), line);
  // Stands after the reads and the ENOL test because those learn from failures; everything below
  // needs a call that succeeded.
  if (failed(r)) return;
  // The 488.2 routines' end mode: NLend adds a newline with EOI, DABend sends EOI with the last byte.
  auto sent = [&](const DeviceAddress& to, const iotrace::Bytes& data, std::int64_t mode) {
    // With NLend "*RST" is passed on as "*RST\n" and ended; with NULLend the message is marked as
    // not ended.
    conversations_.write(to, text(data) + (mode == gpib::NLend ? "\n" : ""), mode != gpib::NULLend, line);
  };
  if (e == "Send" && bytesAt(r, 2)) {
    sent(fromWord(board, word(r, 1)), *bytesAt(r, 2), word(r, 4));
  } else if (e == "SendList" && bytesAt(r, 2)) {
    for (std::int64_t a : listAt(r, 1)) sent(fromWord(board, a), *bytesAt(r, 2), word(r, 4));
  } else if (e == "SendSetup") {
    // Kept for each board because SendDataBytes carries no addresses and goes to the listeners set
    // here.
    listeners_[board] = listAt(r, 1);
  } else if (e == "SendDataBytes" && bytesAt(r, 1)) {
    for (std::int64_t a : listeners_[board]) sent(fromWord(board, a), *bytesAt(r, 1), word(r, 3));
  } else if (e == "ReceiveSetup") {
    talker_[board] = word(r, 1);
  } else if (e == "DevClear") {
    inference_.commandPassed(fromWord(board, word(r, 1)), line);
    conversations_.cleared(fromWord(board, word(r, 1)));
  } else if (e == "DevClearList") {
    for (std::int64_t a : listAt(r, 1)) {
      inference_.commandPassed(fromWord(board, a), line);
      conversations_.cleared(fromWord(board, a));
    }
  } else if (e == "Trigger") {
    inference_.commandPassed(fromWord(board, word(r, 1)), line);
    inference_.trigger(fromWord(board, word(r, 1)));
  } else if (e == "TriggerList") {
    for (std::int64_t a : listAt(r, 1)) {
      inference_.commandPassed(fromWord(board, a), line);
      inference_.trigger(fromWord(board, a));
    }
  } else if (e == "ReadStatusByte") {
    if (const iotrace::TraceOutput* status = output(r, ArgRole::OutStatus))
      inference_.poll(fromWord(board, word(r, 1)), static_cast<int>(status->values.front() & 0xFF));
  } else if (e == "AllSpoll") {
    // Result i belongs to address i of the list; the loop stops at the shorter of the two.
    if (const iotrace::TraceOutput* results = output(r, ArgRole::Results))
      for (std::size_t i = 0; i < results->values.size() && i < listAt(r, 1).size(); ++i)
        inference_.poll(fromWord(board, listAt(r, 1)[i]), static_cast<int>(results->values[i] & 0xFF));
  } else if (e == "FindLstn") {
    // Told even when nothing was found, since an empty search also says something about the bus.
    inference_.searched(board);
    if (const iotrace::TraceOutput* found = output(r, ArgRole::Found))
      for (std::int64_t a : found->values) inference_.present(fromWord(board, a));
  } else if (e == "WaitSRQ") {
    const iotrace::TraceOutput* flag = output(r, ArgRole::OutFlag);
    // A flag of 0 means the wait ended without a request; a record without the flag proves neither
    // and is passed over.
    if (flag && flag->values.front() != 0) inference_.boardServiceWait(board, waited(r));
    else if (flag) inference_.boardServiceWaitTimedOut(board, line, clock_);
  }
}

void RecordingSession::read(const DeviceAddress& address, const TraceRecord& r, bool eos, std::uint8_t eosByte,
                            std::int64_t count, std::size_t line) {
  // A read that timed out with nothing: no response came. One that failed may still have bytes.
  if ((!r.received || r.received->empty()) && failed(r) && r.iberr == gpib::EABO) {
    conversations_.timedOut(address, line);
    return;
  }
  // A read that failed for another reason and kept no bytes tells nothing about the response.
  if (!r.received) return;
  const bool atEos = eos && !r.received->empty() && r.received->back() == eosByte;
  // Decides whether the response is complete. With a count of 100, 40 bytes received end it; a
  // full 100 without END, ERR or the EOS byte leave it open for the next read to continue.
  const bool ended = (r.ibsta & (gpib::END | gpib::ERR)) != 0 || atEos || (count > 0 && r.ibcntl < count);
  // EOI is claimed when END is set and the last byte is not the EOS byte, because otherwise that
  // byte alone may have set END.
  conversations_.read(address, text(*r.received), ended, {atEos, eosByte, !atEos && (r.ibsta & gpib::END) != 0, false},
                      took(r), line);
}

}  // namespace orvane::benchtool
