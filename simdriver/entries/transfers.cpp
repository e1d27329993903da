/*
 * Moves data between the caller's memory and the simulated bus for one unit, and sends raw command
 * bytes for a board. A board unit must already be addressed to talk or listen, else EADR. A device
 * unit needs its board in charge and a working bus; it is then addressed, the data moves, and it
 * is unaddressed if its option asks for that. Failures come back as a Transfer carrying the error,
 * for the calling entry to record.
 */
#include "simdriver/entries/transfers.h"

namespace orvane::sim {
namespace {
using namespace gpib;

void unaddressAfter(SimState& s, const Unit& u) {
  if (u.option(IbcUnAddr)) sendCommands(s, u.board, {UNT, UNL});
}
}  // namespace

bool anyDevicePresent(SimState& s, int board) {
  for (const BusInstrument& i : s.instruments)
    if (i.powered() && i.board == board) return true;
  return false;
}

Transfer unitWrite(SimState& s, Unit& u, const std::uint8_t* data, std::size_t count) {
  if (u.isBoard) {
    if (!boardTalks(s, u.board)) return failedTransfer(EADR);
    return sendData(s, u.board, data, count, u.option(IbcEOT) != 0, writeEos(u));
  }
  if (!boardOf(s, u.board).cic) return failedTransfer(ECIC);
  if (boardOf(s, u.board).busError) return failedTransfer(EBUS);
  addressListeners(s, u.board, {u.address()});
  const Transfer t = sendData(s, u.board, data, count, u.option(IbcEOT) != 0, writeEos(u));
  // Done after a failed transfer too, so that an error does not leave the device addressed. The
  // transfer's own result is what the caller gets.
  unaddressAfter(s, u);
  return t;
}

Transfer unitRead(SimState& s, BusLock& lock, Unit& u, std::uint8_t* dst, std::size_t count,
                  const Interrupted& interrupted) {
  if (u.isBoard) {
    if (!boardListens(s, u.board)) return failedTransfer(EADR);
    return receiveData(s, lock, u.board, dst, count, readEos(u), timeoutOf(u), interrupted);
  }
  if (!boardOf(s, u.board).cic) return failedTransfer(ECIC);
  if (boardOf(s, u.board).busError) return failedTransfer(EBUS);
  addressTalker(s, u.board, u.address());
  const Transfer t = receiveData(s, lock, u.board, dst, count, readEos(u), timeoutOf(u), interrupted);
  unaddressAfter(s, u);
  return t;
}

Transfer commandBytes(SimState& s, int board, const std::uint8_t* bytes, std::size_t count) {
  if (!boardOf(s, board).cic) return failedTransfer(ECIC);
  if (boardOf(s, board).busError) return failedTransfer(EBUS);
  // Powered instruments on this board count whatever their address, so a command to an absent
  // address still succeeds while another device is there to accept it.
  if (!anyDevicePresent(s, board)) return failedTransfer(ENOL);
  sendCommands(s, board, bytes, count);
  Transfer t;
  t.count = count;
  return t;
}

}  // namespace orvane::sim
