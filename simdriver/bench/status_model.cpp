/*
 * Keeps an instrument's event register, enable masks and error queue, and derives the status byte
 * and the request for service from them. Errors and events set bits in the register; summaryBits
 * folds the register, the queue and the caller's message-available flag into one byte, on which
 * masterSummary, statusByte and serialPoll build. The request follows changes of the master
 * summary, so update has to run after each change, or a summary that comes and goes in between is
 * missed.
 */
#include "simdriver/bench/status_model.h"

namespace orvane::sim {

std::string errorText(int code) {
  struct Known {
    int code;
    const char* text;
  };
  static constexpr Known known[] = {
      {0, "No error"},
      {error_code::commandError, "Command error"},
      {error_code::dataTypeError, "Data type error"},
      {error_code::parameterNotAllowed, "Parameter not allowed"},
      {error_code::missingParameter, "Missing parameter"},
      {error_code::undefinedHeader, "Undefined header"},
      {error_code::invalidSuffix, "Invalid suffix"},
      {error_code::suffixNotAllowed, "Suffix not allowed"},
      {error_code::blockDataError, "Block data error"},
      {error_code::dataOutOfRange, "Data out of range"},
      {error_code::tooMuchData, "Too much data"},
      {error_code::illegalParameterValue, "Illegal parameter value"},
      {error_code::queueOverflow, "Queue overflow"},
      {error_code::queryInterrupted, "Query INTERRUPTED"},
      {error_code::queryUnterminated, "Query UNTERMINATED"},
      {error_code::queryAfterIndefinite, "Query UNTERMINATED after indefinite response"},
  };
  for (const Known& entry : known)
    if (entry.code == code) return std::to_string(code) + ",\"" + entry.text + "\"";
  // A code the table lacks keeps its number and gets a generic text: -999 gives -999,"Error".
  return std::to_string(code) + ",\"Error\"";
}

void StatusModel::powerOff() {
  // Starting from a fresh object resets the private state too: events, queued errors, the pending
  // request and the remembered summary.
  StatusModel off;
  off.powerOnClear = powerOnClear;
  if (!powerOnClear) {
    off.eventEnable = eventEnable;
    off.serviceEnable = serviceEnable;
    off.parallelPollEnable = parallelPollEnable;
  }
  *this = off;
}

void StatusModel::powerOn() {
  powerOff();
  // Set after powerOff, which would wipe it.
  eventStatus_ = event_bit::powerOn;
}

// The enable masks stay, and so does a pending request until the next update finds its reason
// gone.
void StatusModel::clear() {
  eventStatus_ = 0;
  errors_.clear();
}

void StatusModel::pushError(int code) { pushError(code, errorText(code)); }

void StatusModel::pushError(int code, std::string text) {
  // Zero and codes of -500 or below are queued without an event bit.
  if (code > 0) setEvent(event_bit::deviceError);
  else if (code <= -100 && code > -200) setEvent(event_bit::commandError);
  else if (code <= -200 && code > -300) setEvent(event_bit::executionError);
  else if (code <= -300 && code > -400) setEvent(event_bit::deviceError);
  else if (code <= -400 && code > -500) setEvent(event_bit::queryError);
  // With 20 errors queued, the 21st turns the 20th into -350. Its own text is lost, but the event
  // bit of its class, set above, stays.
  if (errors_.size() < errorQueueCapacity) {
    errors_.push_back({code, std::move(text)});
  } else {
    // A full queue keeps its oldest errors and says it overflowed.
    errors_.back() = {error_code::queueOverflow, errorText(error_code::queueOverflow)};
    setEvent(event_bit::deviceError);
  }
}

std::string StatusModel::popErrorText() {
  if (errors_.empty()) return errorText(0);
  std::string text = std::move(errors_.front().text);
  errors_.pop_front();
  return text;
}

std::uint8_t StatusModel::takeEventStatus() {
  std::uint8_t value = eventStatus_;
  eventStatus_ = 0;
  return value;
}

std::uint8_t StatusModel::summaryBits(bool messageAvailable) const {
  std::uint8_t bits = 0;
  if (!errors_.empty()) bits |= status_bit::errorAvailable;
  if (messageAvailable) bits |= status_bit::messageAvailable;
  if (eventStatus_ & eventEnable) bits |= status_bit::eventSummary;
  return bits;
}

std::uint8_t StatusModel::statusByte(bool messageAvailable) const {
  return static_cast<std::uint8_t>(summaryBits(messageAvailable) |
                                   (masterSummary(messageAvailable) ? status_bit::requestService : 0));
}

bool StatusModel::masterSummary(bool messageAvailable) const {
  // Bit 6 is the result itself, so it is masked out of its own reasons. With eventStatus_,
  // eventEnable and serviceEnable all 0x20, the summary is true and statusByte gives 0x60.
  return (summaryBits(messageAvailable) & serviceEnable & ~status_bit::requestService) != 0;
}

void StatusModel::update(bool messageAvailable) {
  bool summary = masterSummary(messageAvailable);
  // Only a rise of the summary requests service. After a serial poll has cleared the request, a
  // summary that stays true does not raise it again; it has to fall and rise first.
  if (summary && !summaryWas_) requestingService_ = true;
  if (!summary) requestingService_ = false;
  summaryWas_ = summary;
}

std::uint8_t StatusModel::serialPoll(bool messageAvailable) {
  // Brings the request up to date first, so that RQS reflects a change made since the last update.
  update(messageAvailable);
  std::uint8_t value = summaryBits(messageAvailable);
  if (requestingService_) value |= status_bit::requestService;
  requestingService_ = false;
  return value;
}

}  // namespace orvane::sim
