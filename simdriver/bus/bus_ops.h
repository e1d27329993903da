// What happens on one board's bus: command bytes under ATN, data bytes with
// EOI and EOS, serial and parallel polls, SRQ. Callers hold the state's lock;
// those that wait while time passes take it, to release it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "drivercore/addressing.h"
#include "simdriver/bus/bus_state.h"

namespace orvane::sim {

using core::failedTransfer;
using core::Interrupted;
using core::Transfer;

Address boardAddress(const SimState& s, int board);
BusInstrument* instrumentAt(SimState& s, int board, Address address);
bool canListen(const BusInstrument& i);
bool canTalk(const BusInstrument& i);
bool srqAsserted(SimState& s, int board);
std::uint16_t busLines(SimState& s, int board);
bool boardTalks(const SimState& s, int board);
bool boardListens(const SimState& s, int board);

// Interface messages, decoded as a listener would; ATN stays asserted.
void sendCommands(SimState& s, int board, const std::uint8_t* bytes, std::size_t count);
void sendCommands(SimState& s, int board, std::initializer_list<std::uint8_t> bytes);
using core::listenCommands;
using core::talkCommand;
// UNL, MTA board, MLA each listener: the board will send data.
void addressListeners(SimState& s, int board, const std::vector<Address>& listeners);
// UNL, MLA board, MTA talker: the board will read data.
void addressTalker(SimState& s, int board, Address talker);
void setRemoteEnable(SimState& s, int board, bool asserted);
void interfaceClear(SimState& s, int board);

// Data bytes from the board to its addressed listeners. EOI goes with the
// last byte when `eoiOnLast`, and with every byte matching `xeos`.
Transfer sendData(SimState& s, int board, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                  const EosSpec& xeos);

// Data bytes from the addressed talker into `dst`, up to `count`, ending on
// EOI or on a byte matching `reos`. `timeout` in microseconds, 0 for none.
Transfer receiveData(SimState& s, BusLock& lock, int board, std::uint8_t* dst, std::size_t count, const EosSpec& reos,
                     SimTime timeout, const Interrupted& interrupted);

// A serial poll of one device (SPE, talk address, one byte, SPD): the status
// byte, or the failed transfer.
Transfer serialPoll(SimState& s, BusLock& lock, int board, Address device, SimTime timeout, std::uint8_t* statusByte);
std::uint8_t parallelPoll(SimState& s, int board);

// Waits for `ready()` for up to `timeout` (0: none), letting time pass to the
// moments `nextEvent()` names. False when the time ran out or nothing can
// ever make it ready.
bool waitFor(SimState& s, BusLock& lock, const std::function<bool()>& ready,
             const std::function<std::optional<SimTime>()>& nextEvent, SimTime timeout, const Interrupted& interrupted,
             bool* forever = nullptr);

// Simulated time, on a caller's thread: gives each asynchronous operation
// whose moment the clock has reached its turn, one after another, earliest
// first, and waits for each turn to end (and for a turn another caller gave).
void runDueOperations(SimState& s, BusLock& lock);

}  // namespace orvane::sim
