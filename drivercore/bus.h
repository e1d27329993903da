// The one contract between the NI-488.2 driver core and a bus: the device and
// board operations a GPIB interface performs, and the capability bits that
// say which of them it can. The core checks a call's capability before it
// asks the bus; a call needing one the bus lacks ends with ECAP. A bus is
// called with the core's lock held; an operation that waits (a read, a
// serial poll) may release it meanwhile through the CallLock it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvane::core {

struct Address {
  int pad = 0;
  int sad = 0;  // 0 for none, else 0x60..0x7E
  bool operator==(const Address&) const = default;
};

// An address of the multi-device routines: pad in the low byte, sad in the high byte.
inline Address unpackAddress(std::uint16_t word) { return {word & 0xFF, word >> 8}; }
inline bool validPrimary(int pad) { return pad >= 0 && pad <= 30; }
inline bool validSecondary(int sad) { return sad == 0 || (sad >= 0x60 && sad <= 0x7E); }
inline bool validAddress(Address a) { return validPrimary(a.pad) && validSecondary(a.sad); }

struct EosSpec {
  bool enabled = false;
  std::uint8_t byte = 0;
  bool eightBit = false;
  bool matches(std::uint8_t b) const { return enabled && (eightBit ? b == byte : (b & 0x7F) == (byte & 0x7F)); }
};

struct Transfer {
  std::size_t count = 0;
  bool end = false;                   // the read ended on EOI or the EOS byte
  bool endOnEosOnly = false;          // on the EOS byte, without EOI
  std::optional<std::int32_t> error;  // iberr when the transfer failed
  bool timedOut = false;              // with error EABO: TIMO in ibsta
};

inline Transfer failedTransfer(std::int32_t error) {
  Transfer t;
  t.error = error;
  return t;
}

// True when another call has stopped the operation (ibstop, ibonl).
using Interrupted = std::function<bool()>;
using Micros = std::int64_t;  // a time limit; 0 for none

// The core's lock, as a waiting operation receives it. Each bus knows the
// lock its own calls hold.
class CallLock {
 protected:
  CallLock() = default;
  ~CallLock() = default;
};

// What a bus can do, one bit an operation (or a family of them).
enum class Capability : std::uint32_t {
  SendData = 1u << 0,        // data to listeners, with or without END (EOI on the last byte), EOS
  ReceiveData = 1u << 1,     // data from a talker until a count, END or the EOS byte
  DeviceClear = 1u << 2,     // SDC to the devices of a list
  UniversalClear = 1u << 3,  // DCL to every device
  Trigger = 1u << 4,         // GET
  SerialPoll = 1u << 5,
  RemoteEnable = 1u << 6,    // the REN line
  GoToLocal = 1u << 7,       // GTL
  LocalLockout = 1u << 8,    // LLO
  InterfaceClear = 1u << 9,  // IFC
  SrqLine = 1u << 10,        // reading the SRQ line
  FindListeners = 1u << 11,
  CommandBytes = 1u << 12,  // raw bytes under ATN
  ParallelPoll = 1u << 13,  // the poll, and its configuring command bytes (PPC, PPE, PPD, PPU)
  BusLines = 1u << 14,
  PassControl = 1u << 15,  // TCT
};

using Capabilities = std::uint32_t;
constexpr Capabilities bit(Capability c) { return static_cast<Capabilities>(c); }
constexpr Capabilities kAllCapabilities = (bit(Capability::PassControl) << 1) - 1;

// The interface messages a device operation sends.
enum class DeviceMessage { Clear, Trigger, GoToLocal, LocalLockout };

class Bus {
 public:
  virtual ~Bus() = default;
  virtual Capabilities capabilities() const = 0;
  bool can(Capability c) const { return (capabilities() & bit(c)) != 0; }

  // Device operations. A write or read addresses the device first, and
  // unaddresses the bus after it when `unaddress`. A bus that fails reports
  // why in the transfer's error (EBUS, ENOL, EABO with timedOut...).
  virtual Transfer write(int board, Address device, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                         const EosSpec& xeos, bool unaddress) = 0;
  virtual Transfer read(int board, CallLock& lock, Address device, std::uint8_t* dst, std::size_t count,
                        const EosSpec& reos, Micros timeout, const Interrupted& interrupted, bool unaddress) = 0;
  // The status byte into `statusByte`, or the failed transfer.
  virtual Transfer serialPoll(int board, CallLock& lock, Address device, Micros timeout, std::uint8_t* statusByte) = 0;
  // The message to each device of `devices`; to all of them at once (its
  // universal form, or the addressed form to whoever listens) when empty.
  virtual Transfer deviceMessage(int board, const std::vector<Address>& devices, DeviceMessage message) = 0;

  // Board operations: the board transfers with the addressing it has.
  virtual Transfer addressListeners(int board, const std::vector<Address>& listeners) = 0;  // the board talks
  virtual Transfer addressTalker(int board, Address talker) = 0;                            // the board listens
  virtual bool boardTalks(int board) = 0;
  virtual bool boardListens(int board) = 0;
  virtual Transfer send(int board, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                        const EosSpec& xeos) = 0;
  virtual Transfer receive(int board, CallLock& lock, std::uint8_t* dst, std::size_t count, const EosSpec& reos,
                           Micros timeout, const Interrupted& interrupted) = 0;
  virtual void setRemoteEnable(int board, bool asserted) = 0;
  virtual void interfaceClear(int board) = 0;
  virtual bool srqAsserted(int board) = 0;
  // The addresses that answer as listeners at primary address `pad`, in bus order.
  virtual std::vector<Address> listenersAt(int board, int pad) = 0;
  // Command bytes under ATN: failed (no listener, a bus fault) or sent whole.
  virtual Transfer commands(int board, const std::uint8_t* bytes, std::size_t count) = 0;
  // Command bytes sent as they are, whoever is on the bus.
  virtual void sendCommands(int board, const std::uint8_t* bytes, std::size_t count) = 0;
  // The response byte into `response`, or the failed transfer.
  virtual Transfer parallelPoll(int board, std::uint8_t* response) = 0;
  virtual std::uint16_t busLines(int board) = 0;

  // Time, as the bus keeps it (simulated, or real for a link): waits,
  // releasing the lock, until `ready()` holds, for up to `timeout` (0: none).
  // `nextEvent` names the next moment at which what the wait is for may
  // change, where the bus knows one. False when the time ran out or the wait
  // was interrupted, and, with `*forever` set, when nothing can ever end it.
  virtual bool waitFor(CallLock& lock, const std::function<bool()>& ready,
                       const std::function<std::optional<Micros>()>& nextEvent, Micros timeout,
                       const Interrupted& interrupted, bool* forever) = 0;
};

}  // namespace orvane::core
