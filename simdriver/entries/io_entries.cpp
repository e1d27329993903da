// Synchronous transfers and the controller's calls on one unit.
#include <cstdio>
#include <vector>

#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/transfers.h"

namespace orvane::sim::entries {
namespace {
using namespace gpib;

const std::uint8_t* bytesOf(DriverText text) { return reinterpret_cast<const std::uint8_t*>(text); }

// A device's controller call: CIC needed, then the message to the device.
// `boardsToo`: a board descriptor is accepted and nothing is sent.
std::int32_t addressedCommand(DriverInt ud, core::DeviceMessage message, Capability needed, bool boardsToo = false) {
  Call c;
  Unit* u = c.unit(ud, boardsToo ? Call::Kind::Any : Call::Kind::Device);
  if (u == nullptr) return c.status();
  if (u->isBoard) return c.ok(u);
  const Transfer t = onBus(c.s, u->board, needed,
                           [&](core::Bus& bus) { return bus.deviceMessage(u->board, {u->address()}, message); });
  return t.error ? c.fail(u, *t.error) : c.ok(u);
}

// The file of ibrdf or ibwrtf, opened for a checked unit; null with the status recorded.
std::FILE* openUnitFile(Call& c, Unit*& u, DriverInt ud, DriverText fileName, const char* mode) {
  // `u` is the caller's variable, since the caller needs the unit again for the transfer and the
  // final status. After a null return the caller only has to hand back c.status().
  u = c.unit(ud);
  if (u == nullptr) return nullptr;
  if (fileName == nullptr || *fileName == '\0') {
    c.fail(u, EARG);
    return nullptr;
  }
  std::FILE* file = std::fopen(fileName, mode);
  if (file == nullptr) c.fail(u, EFSO, 0);
  return file;
}

std::int32_t controllerCall(DriverInt ud, bool needsSystemController, Capability needed,
                            void (*action)(SimState&, int)) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Board);
  if (u == nullptr) return c.status();
  if (needsSystemController ? !u->option(IbcSC) : !boardOf(c.s, u->board).cic)
    return c.fail(u, needsSystemController ? ESAC : ECIC);
  if (!c.needs(u, needed)) return c.status();
  action(c.s, u->board);
  return c.ok(u);
}

}  // namespace

std::int32_t ibwrt(DriverInt ud, DriverText data, DriverInt count) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  // A negative count has to be refused before the cast to size_t, which would turn -1 into a huge
  // length. A null pointer is accepted with a count of 0, as no byte is then read through it.
  if (count < 0 || (data == nullptr && count > 0)) return c.fail(u, EARG);
  return c.transferred(u, unitWrite(c.s, *u, bytesOf(data), static_cast<std::size_t>(count)));
}

std::int32_t ibrd(DriverInt ud, DriverBuffer buffer, DriverInt count) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  if (count < 0 || (buffer == nullptr && count > 0)) return c.fail(u, EARG);
  const Transfer t =
      unitRead(c.s, c.lock(), *u, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count), nullptr);
  return c.transferred(u, t);
}

// Reads the message in pieces of up to 4096 bytes until one brings END or an error, so its length
// is not limited by a buffer: 10000 bytes arrive as 4096, 4096 and 1808. Opening with "wb" has
// already emptied the file by then, so a failed read leaves an empty or partial file behind.
std::int32_t ibrdfA(DriverInt ud, DriverText fileName) {
  Call c;
  Unit* u = nullptr;
  std::FILE* file = openUnitFile(c, u, ud, fileName, "wb");
  if (file == nullptr) return c.status();
  Transfer total;
  std::vector<std::uint8_t> chunk(4096);
  bool writeFailed = false;
  while (!total.end && !total.error) {
    const Transfer t = unitRead(c.s, c.lock(), *u, chunk.data(), chunk.size(), nullptr);
    // A failed write is only remembered. The loop goes on taking the message off the bus, and the
    // file error is reported after it.
    if (t.count > 0 && std::fwrite(chunk.data(), 1, t.count, file) != t.count) writeFailed = true;
    // The count adds up over the pieces, while the flags and the error below are those of the
    // latest piece.
    total.count += t.count;
    total.end = t.end;
    total.endOnEosOnly = t.endOnEosOnly;
    total.error = t.error;
    total.timedOut = t.timedOut;
  }
  // fclose writes out what is still buffered, so a full disk may show only here. A file error
  // takes precedence over a bus error, and its count is the bytes received, not the bytes stored.
  if (std::fclose(file) != 0 || writeFailed) return c.fail(u, EFSO, static_cast<std::int32_t>(total.count));
  return c.transferred(u, total);
}

// The whole file is in memory before the bus is touched. A read error therefore sends nothing, and
// the data goes out as one transfer with one end instead of one for each chunk.
std::int32_t ibwrtfA(DriverInt ud, DriverText fileName) {
  Call c;
  Unit* u = nullptr;
  std::FILE* file = openUnitFile(c, u, ud, fileName, "rb");
  if (file == nullptr) return c.status();
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.insert(data.end(), chunk, chunk + n);
  // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and must
  // be asked while the stream is still open.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) return c.fail(u, EFSO, 0);
  return c.transferred(u, unitWrite(c.s, *u, data.data(), data.size()));
}

// The caller's bytes go out as they are: no UNL and no addresses are added, so the caller does its
// own addressing.
std::int32_t ibcmd(DriverInt ud, DriverText commands, DriverInt count) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Board);
  if (u == nullptr) return c.status();
  if (count < 0 || (commands == nullptr && count > 0)) return c.fail(u, EARG);
  return c.transferred(u, commandBytes(c.s, u->board, bytesOf(commands), static_cast<std::size_t>(count)));
}

std::int32_t ibclr(DriverInt ud) { return addressedCommand(ud, core::DeviceMessage::Clear, Capability::DeviceClear); }
std::int32_t ibtrg(DriverInt ud) { return addressedCommand(ud, core::DeviceMessage::Trigger, Capability::Trigger); }

// A board goes to local as a device on someone else's bus: nothing to do while it is controller.
std::int32_t ibloc(DriverInt ud) {
  return addressedCommand(ud, core::DeviceMessage::GoToLocal, Capability::GoToLocal, true);
}

std::int32_t ibpct(DriverInt ud) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Device);
  if (u == nullptr) return c.status();
  std::vector<std::uint8_t> bytes = talkCommand(u->address());
  bytes.push_back(TCT);
  const Transfer t = commandBytes(c.s, u->board, bytes.data(), bytes.size(), Capability::PassControl);
  return t.error ? c.fail(u, *t.error) : c.ok(u);
}

std::int32_t ibrsp(DriverInt ud, DriverOut8 statusByte) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Device);
  if (u == nullptr) return c.status();
  if (statusByte == nullptr) return c.fail(u, EARG);
  if (!u->statusQueue.empty()) {
    // A status byte autopolling took: first come, first answered.
    const std::uint8_t queued = u->statusQueue.front();
    u->statusQueue.pop_front();
    *statusByte = static_cast<char>(queued);
    const bool lost = u->statusLost;
    u->statusLost = false;
    return lost ? c.fail(u, ESTB) : c.ok(u);
  }
  if (!boardOf(c.s, u->board).cic) return c.fail(u, ECIC);
  if (!c.needs(u, Capability::SerialPoll)) return c.status();
  std::uint8_t byte = 0;
  const Transfer t =
      busOf(c.s, u->board).serialPoll(u->board, c.lock(), u->address(), timeoutMicros(u->option(IbcSPollTime)), &byte);
  if (t.error) return c.transferred(u, t);
  *statusByte = static_cast<char>(byte);
  return c.ok(u);
}

std::int32_t ibgts(DriverInt ud, DriverInt /*shadowHandshake*/) {
  return controllerCall(ud, false, Capability::CommandBytes,
                        [](SimState& s, int board) { boardOf(s, board).atn = false; });
}

std::int32_t ibcac(DriverInt ud, DriverInt /*synchronous*/) {
  return controllerCall(ud, false, Capability::CommandBytes,
                        [](SimState& s, int board) { boardOf(s, board).atn = true; });
}

std::int32_t ibsic(DriverInt ud) {
  return controllerCall(ud, true, Capability::InterfaceClear,
                        [](SimState& s, int board) { busOf(s, board).interfaceClear(board); });
}

std::int32_t iblines(DriverInt ud, DriverOut16 lines) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Board);
  if (u == nullptr) return c.status();
  if (lines == nullptr) return c.fail(u, EARG);
  if (!c.needs(u, Capability::BusLines)) return c.status();
  const auto word = busOf(c.s, u->board).busLines(u->board);
  *lines = static_cast<std::int16_t>(word);
  return c.ok(u);
}

std::int32_t ibln(DriverInt ud, DriverInt pad, DriverInt sad, DriverOut16 listen) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  if (!validPrimary(pad) || !(sad == ALL_SAD || validSecondary(sad)) || listen == nullptr) return c.fail(u, EARG);
  if (!boardOf(c.s, u->board).cic) return c.fail(u, ECIC);
  if (!c.needs(u, Capability::FindListeners)) return c.status();
  bool found = false;
  for (const Address& a : busOf(c.s, u->board).listenersAt(u->board, pad))
    found = found || sad == ALL_SAD || a.sad == sad;
  *listen = found ? 1 : 0;
  return c.ok(u);
}

std::int32_t ibrpp(DriverInt ud, DriverOut8 response) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  if (response == nullptr) return c.fail(u, EARG);
  if (!boardOf(c.s, u->board).cic) return c.fail(u, ECIC);
  if (!c.needs(u, Capability::ParallelPoll)) return c.status();
  std::uint8_t byte = 0;
  if (const Transfer t = busOf(c.s, u->board).parallelPoll(u->board, &byte); t.error) return c.fail(u, *t.error);
  *response = static_cast<char>(byte);
  return c.ok(u);
}

}  // namespace orvane::sim::entries
