/*
 * Passes a unit's write, read or command bytes to its board's bus once the request has passed the
 * checks here. For unitWrite and unitRead the capability comes first, then the addressing: a board
 * must already be talker or listener (EADR), a device needs its board in charge (ECIC).
 */
#include "simdriver/entries/transfers.h"

namespace orvane::sim {
namespace {
using namespace gpib;
}  // namespace

Transfer unitWrite(SimState& s, Unit& u, const std::uint8_t* data, std::size_t count) {
  core::Bus& bus = busOf(s, u.board);
  if (!bus.can(Capability::SendData)) return failedTransfer(ECAP);
  if (u.isBoard) {
    if (!bus.boardTalks(u.board)) return failedTransfer(EADR);
    return bus.send(u.board, data, count, u.option(IbcEOT) != 0, writeEos(u));
  }
  if (!boardOf(s, u.board).cic) return failedTransfer(ECIC);
  return bus.write(u.board, u.address(), data, count, u.option(IbcEOT) != 0, writeEos(u), u.option(IbcUnAddr) != 0);
}

Transfer unitRead(SimState& s, BusLock& lock, Unit& u, std::uint8_t* dst, std::size_t count,
                  const Interrupted& interrupted) {
  core::Bus& bus = busOf(s, u.board);
  if (!bus.can(Capability::ReceiveData)) return failedTransfer(ECAP);
  if (u.isBoard) {
    if (!bus.boardListens(u.board)) return failedTransfer(EADR);
    return bus.receive(u.board, lock, dst, count, readEos(u), timeoutOf(u), interrupted);
  }
  if (!boardOf(s, u.board).cic) return failedTransfer(ECIC);
  return bus.read(u.board, lock, u.address(), dst, count, readEos(u), timeoutOf(u), interrupted,
                  u.option(IbcUnAddr) != 0);
}

// onBus asks about the charge before the capability, the reverse of unitWrite: a board not in
// charge gets ECIC even when its bus also lacks `needed`.
Transfer commandBytes(SimState& s, int board, const std::uint8_t* bytes, std::size_t count, Capability needed) {
  return onBus(s, board, needed, [&](core::Bus& bus) { return bus.commands(board, bytes, count); });
}

}  // namespace orvane::sim
