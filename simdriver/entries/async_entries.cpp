// Asynchronous transfers (ibrda, ibwrta, ibcmda), ibwait and ibstop. An
// operation runs on a thread of its own once the starting call has returned
// and released the simulator; it touches the caller's memory only while it
// runs, and ibstop or the completing ibwait waits for its thread.
#include <cstring>
#include <thread>
#include <vector>

#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/transfers.h"

namespace orvane::sim {

struct AsyncOp {
  enum class Kind { Read, Write, Command } kind = Kind::Read;
  std::uint8_t* readInto = nullptr;
  const std::uint8_t* writeFrom = nullptr;
  std::size_t count = 0;
  bool stopRequested = false;
  bool done = false;
  bool waitingForever = false;  // simulated time: a read with no time limit that nothing will end
  Transfer result;
  std::thread worker;
};

namespace {
using namespace gpib;
using abi::DriverInt;

void runAsync(const std::shared_ptr<AsyncOp>& op, std::size_t ud) {
  SimState& s = simState();
  HeldLock held(s);
  Unit& u = s.units[ud];
  const auto stopped = [op] { return op->stopRequested; };
  if (!op->stopRequested) {
    if (op->kind == AsyncOp::Kind::Read) {
      std::vector<std::uint8_t> local(op->count);
      op->result = unitRead(s, u, local.data(), local.size(), stopped);
      if (op->result.error == EABO && !op->result.timedOut && !op->stopRequested && !s.clock.realTime()) {
        op->waitingForever = true;
        s.changed.notify_all();
        s.changed.wait(held.lock, stopped);
      }
      if (!op->stopRequested && op->result.count > 0) std::memcpy(op->readInto, local.data(), op->result.count);
    } else {
      const std::vector<std::uint8_t> data(op->writeFrom, op->writeFrom + op->count);
      op->result = op->kind == AsyncOp::Kind::Write ? unitWrite(s, u, data.data(), data.size())
                                                    : commandBytes(s, u.board, data.data(), data.size());
    }
  }
  op->done = true;
  s.changed.notify_all();
}

void joinWorker(std::unique_lock<std::mutex>& lock, AsyncOp& op) {
  if (!op.worker.joinable()) return;
  lock.unlock();
  op.worker.join();
  lock.lock();
}

std::int32_t startAsync(DriverInt ud, AsyncOp::Kind kind, void* buffer, const void* data, DriverInt count) {
  Call c;
  Unit* u = c.unit(ud, kind == AsyncOp::Kind::Command ? Call::Kind::Board : Call::Kind::Any);
  if (u == nullptr) return c.status();
  if (count < 0 || (count > 0 && buffer == nullptr && data == nullptr)) return c.fail(u, EARG);
  if (!u->isBoard && !boardOf(c.s, u->board).cic) return c.fail(u, ECIC);
  auto op = std::make_shared<AsyncOp>();
  op->kind = kind;
  op->readInto = static_cast<std::uint8_t*>(buffer);
  op->writeFrom = static_cast<const std::uint8_t*>(data);
  op->count = static_cast<std::size_t>(count);
  u->async = op;
  op->worker = std::thread(runAsync, op, static_cast<std::size_t>(ud));
  return c.ok(u);
}

}  // namespace

bool abortAsync(std::unique_lock<std::mutex>& lock, Unit& u) {
  const std::shared_ptr<AsyncOp> op = u.async;
  if (!op) return false;
  op->stopRequested = true;
  simState().changed.notify_all();
  joinWorker(lock, *op);
  u.async.reset();
  return true;
}

namespace entries {

std::int32_t ibrda(DriverInt ud, DriverBuffer buffer, DriverInt count) {
  return startAsync(ud, AsyncOp::Kind::Read, buffer, nullptr, count);
}

std::int32_t ibwrta(DriverInt ud, DriverText data, DriverInt count) {
  return startAsync(ud, AsyncOp::Kind::Write, nullptr, data, count);
}

std::int32_t ibcmda(DriverInt ud, DriverText commands, DriverInt count) {
  return startAsync(ud, AsyncOp::Kind::Command, nullptr, commands, count);
}

std::int32_t ibstop(DriverInt ud) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Any, true);
  if (u == nullptr) return c.status();
  if (!abortAsync(c.lock(), *u)) return c.ok(u);
  return c.fail(u, EABO, 0);
}

std::int32_t ibwait(DriverInt ud, DriverInt mask) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Any, true);
  if (u == nullptr) return c.status();
  const std::int32_t allowed = u->isBoard ? (TIMO | END | SRQI | CMPL | LOK | REM | CIC | ATN | TACS | LACS | DTAS | DCAS)
                                          : (TIMO | END | RQS | CMPL);
  if ((mask & ~allowed) != 0) return c.fail(u, EARG);
  if (mask == 0) return c.ok(u);
  SimState& s = c.s;
  const SimTime timeout = (mask & TIMO) ? timeoutOf(*u) : 0;
  const std::shared_ptr<AsyncOp> op = u->async;

  // An operation's completion comes from its thread, so it is waited for in real time.
  if (op && (mask & (CMPL | END))) {
    const auto settled = [&] { return op->done || op->waitingForever; };
    if (s.clock.realTime() && timeout > 0) s.changed.wait_for(c.lock(), std::chrono::microseconds(timeout), settled);
    else s.changed.wait(c.lock(), settled);
  }
  if ((mask & RQS) && !u->isBoard && boardOf(s, u->board).srqStuck) {
    BusInstrument* i = instrumentOf(s, *u);
    if (i == nullptr || !i->device->requestingService(s.clock.now())) return c.fail(u, ESRQ);
  }
  const auto reached = [&] {
    if (op && op->done && (mask & (CMPL | END))) return (mask & CMPL) || op->result.end;
    return (stateBits(s, *u) & mask & ~(CMPL | END | TIMO)) != 0 || (!op && (mask & CMPL));
  };
  const auto nextEvent = [&]() -> std::optional<SimTime> {
    std::optional<SimTime> next;
    for (BusInstrument& i : s.instruments) {
      if (!i.powered() || i.board != u->board || (!u->isBoard && &i != instrumentOf(s, *u))) continue;
      const auto at = i.device->serviceRequestAt();
      if (at && (!next || *at < *next)) next = at;
    }
    return next;
  };
  bool forever = false;
  const bool ok = waitFor(s, reached, nextEvent, timeout, nullptr, &forever);
  if (op && op->done && (mask & (CMPL | END))) {
    joinWorker(c.lock(), *op);
    u->async.reset();
    return c.transferred(u, op->result);
  }
  if (!ok && forever) return c.fail(u, EABO);
  return c.ok(u, ok ? 0 : TIMO);
}

}  // namespace entries
}  // namespace orvane::sim
