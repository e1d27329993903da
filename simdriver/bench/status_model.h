// The IEEE 488.2 status data of an instrument: standard event status
// register and its enable mask, service request enable, the error queue, and
// the request for service that a serial poll clears.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace orvane::sim {

namespace status_bit {
inline constexpr std::uint8_t errorAvailable = 0x04;    // EAV: the error queue is not empty
inline constexpr std::uint8_t messageAvailable = 0x10;  // MAV
inline constexpr std::uint8_t eventSummary = 0x20;      // ESB
inline constexpr std::uint8_t requestService = 0x40;    // RQS in a serial poll, MSS in *STB?
}  // namespace status_bit

namespace event_bit {
inline constexpr std::uint8_t operationComplete = 0x01;  // OPC
inline constexpr std::uint8_t queryError = 0x04;         // QYE
inline constexpr std::uint8_t deviceError = 0x08;        // DDE
inline constexpr std::uint8_t executionError = 0x10;     // EXE
inline constexpr std::uint8_t commandError = 0x20;       // CME
inline constexpr std::uint8_t powerOn = 0x80;            // PON
}  // namespace event_bit

namespace error_code {
inline constexpr int commandError = -100;
inline constexpr int dataTypeError = -104;
inline constexpr int parameterNotAllowed = -108;
inline constexpr int missingParameter = -109;
inline constexpr int undefinedHeader = -113;
inline constexpr int invalidSuffix = -131;
inline constexpr int suffixNotAllowed = -138;
inline constexpr int blockDataError = -160;
inline constexpr int dataOutOfRange = -222;
inline constexpr int tooMuchData = -223;
inline constexpr int illegalParameterValue = -224;
inline constexpr int queueOverflow = -350;
inline constexpr int queryInterrupted = -410;
inline constexpr int queryUnterminated = -420;
inline constexpr int queryAfterIndefinite = -440;
}  // namespace error_code

// The SYST:ERR? text of an error: -113,"Undefined header".
std::string errorText(int code);

class StatusModel {
 public:
  static constexpr std::size_t errorQueueCapacity = 20;

  void powerOn();   // what *PSC 0 keeps stays
  void powerOff();  // all lost but *PSC and what it keeps
  void clear();     // *CLS

  // Queues the error and sets the event bit of its class (-1xx CME, -2xx EXE, -3xx DDE, -4xx QYE).
  void pushError(int code);
  // An error with its own SYST:ERR? text; positive codes (a device's own) set DDE.
  void pushError(int code, std::string text);
  std::string popErrorText();  // the oldest error, or 0,"No error"
  bool hasErrors() const { return !errors_.empty(); }

  void setEvent(std::uint8_t bits) { eventStatus_ |= bits; }
  std::uint8_t takeEventStatus();  // *ESR? reads and clears
  std::uint8_t eventStatus() const { return eventStatus_; }

  std::uint8_t eventEnable = 0;          // *ESE
  std::uint8_t serviceEnable = 0;        // *SRE, bit 6 always 0
  std::uint16_t parallelPollEnable = 0;  // *PRE: the status byte bits that make ist
  bool powerOnClear = true;              // *PSC: power-on clears the three enable registers

  // The status byte without bit 6.
  std::uint8_t summaryBits(bool messageAvailable) const;
  bool masterSummary(bool messageAvailable) const;
  // The status byte with MSS in bit 6, as *STB? reads it.
  std::uint8_t statusByte(bool messageAvailable) const;
  // ist: the status byte and the parallel poll enable register have a bit in common.
  bool individualStatus(bool messageAvailable) const {
    return (statusByte(messageAvailable) & parallelPollEnable) != 0;
  }

  // After any change: a new reason for service requests it; a reason gone withdraws it.
  void update(bool messageAvailable);
  bool requestingService() const { return requestingService_; }
  std::uint8_t serialPoll(bool messageAvailable);  // the status byte with RQS; clears RQS

 private:
  std::uint8_t eventStatus_ = 0;
  struct QueuedError {
    int code;
    std::string text;
  };
  std::deque<QueuedError> errors_;
  bool summaryWas_ = false;
  bool requestingService_ = false;
};

}  // namespace orvane::sim
