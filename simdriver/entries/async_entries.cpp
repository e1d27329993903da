// Asynchronous transfers (ibrda, ibwrta, ibcmda), ibwait and ibstop. An
// operation runs on a thread of its own once the starting call has returned
// and released the simulator; in simulated time it runs in the turns the
// callers' calls give it as the clock reaches its moments (SimClock), so it
// ends after the same calls in every run. Its thread never touches the
// caller's memory: the starting call takes the bytes to send, and the ibwait
// that reports the end of a read puts the bytes read into the caller's
// buffer. So a process may end with an operation running, its buffers
// already freed: the operation is abandoned with the process, as a driver
// abandons its I/O. Its thread is not: an operation's thread is joined by the
// call that waits for it or stops it, or, ended with nobody waiting, by the
// next start, wait or stop of an operation; at the library's end the
// operations still running stop and every thread is joined, where the system
// allows it (platform::libraryEndMayJoinThreads).
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "abi/invariant.h"
#include "platform/process.h"
#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/entry_failure.h"
#include "simdriver/entries/transfers.h"

namespace orvane::sim {

struct AsyncOp {
  enum class Kind { Read, Write, Command } kind = Kind::Read;
  std::uint8_t* readInto = nullptr;  // the caller's buffer, written by the completing ibwait
  std::vector<std::uint8_t> data;    // the bytes to send, or the bytes read
  std::size_t count = 0;
  bool stopRequested = false;  // ibstop or ibonl: the operation ends without reporting a result
  bool done = false;
  bool waitingForever = false;  // simulated time: a read with no time limit that nothing will end
  bool joined = false;          // its thread has been joined
  std::uint32_t process = 0;    // the process that started its thread
  Transfer result;
  std::shared_ptr<ClockTurn> turn;  // simulated time: the thread's turns
  std::thread worker;
};

namespace {
using namespace gpib;
using abi::DriverInt;

// The threads of operations that ended with nobody joining them: each hands
// itself over as its last step under the lock, and the next call that joins
// threads joins them. Room for every thread not yet joined is made before it
// starts, so that the handing over cannot fail. Under the lock.
struct EndedThread {
  std::thread thread;
  std::shared_ptr<AsyncOp> op;
};
struct Threads {
  std::vector<EndedThread> ended;
  std::size_t unjoined = 0;
};
Threads& threads() {
  static auto* all = new Threads;  // never destroyed, as the state
  return *all;
}

// Joins the threads that have handed themselves over. Each has left the lock
// for good and only returns: it is joined with the lock held.
void joinEndedThreads(SimState& s, const BusLock& lock) {
  ORVANE_INVARIANT(lock.holds(s));
  Threads& t = threads();
  if (t.ended.empty()) return;
  for (EndedThread& e : t.ended) {
    e.thread.join();
    e.op->joined = true;
  }
  t.unjoined -= t.ended.size();
  t.ended.clear();
  s.changed.notify_all();
}

// The operation's work; its end, whatever happens, is runAsync's.
void work(SimState& s, BusLock& lock, const std::shared_ptr<AsyncOp>& op, std::size_t ud) {
  Unit& u = s.units[ud];
  const auto stopped = [op] { return op->stopRequested; };
  if (op->turn) {
    // Simulated time: the first turn comes at a caller's next call, once the starting call has returned.
    ORVANE_INVARIANT(currentClockTurn() == nullptr);  // one operation per thread
    currentClockTurn() = op->turn.get();
    s.changed.wait(lock.waitable(), [&] { return op->turn->running || op->stopRequested; });
    op->turn->dueAt.reset();
  }
  if (!op->stopRequested) {
    if (op->kind == AsyncOp::Kind::Read) {
      op->data.resize(op->count);
      op->result = unitRead(s, lock, u, op->data.data(), op->data.size(), stopped);
      if (op->result.error == EABO && !op->result.timedOut && !op->stopRequested && !s.clock.realTime()) {
        op->waitingForever = true;
        if (op->turn) op->turn->running = false;
        s.changed.notify_all();
        s.changed.wait(lock.waitable(), stopped);
      }
    } else {
      op->result = op->kind == AsyncOp::Kind::Write ? unitWrite(s, u, op->data.data(), op->data.size())
                                                    : commandBytes(s, u.board, op->data.data(), op->data.size());
    }
    s.clock.catchUp(lock.waitable(), s.changed, stopped);  // the operation ends when its bus time has passed
  }
}

void runAsync(const std::shared_ptr<AsyncOp>& op, std::size_t ud) {
  SimState& s = simState();
  BusLock lock(s);
  try {
    work(s, lock, op, ud);
  } catch (...) {
    // No memory for the bytes to read, say: the operation ends with EDVR, its turn with it.
    op->result = failedTransfer(EDVR);
    noteFailure("an asynchronous operation", true);
  }
  currentClockTurn() = nullptr;
  if (op->turn) {
    std::erase(s.turns, op->turn);
    op->turn->running = false;
  }
  op->done = true;
  // Not taken by a call that waits for it: joined by the next one that joins threads.
  if (op->worker.joinable()) threads().ended.push_back({std::move(op->worker), op});
  s.changed.notify_all();
}

// Waits for the end of the operation's thread. The first caller takes the
// thread and joins it without the lock; any other caller waits for that.
void joinWorker(SimState& s, BusLock& lock, AsyncOp& op) {
  ORVANE_INVARIANT(lock.holds(s));
  if (op.worker.joinable()) {
    std::thread worker = std::move(op.worker);
    lock.waitable().unlock();
    worker.join();
    lock.waitable().lock();
    op.joined = true;
    --threads().unjoined;
    s.changed.notify_all();
    return;
  }
  joinEndedThreads(s, lock);  // it may have handed itself over as it ended
  s.changed.wait(lock.waitable(), [&] { return op.joined; });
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
  op->count = static_cast<std::size_t>(count);
  if (data != nullptr)
    op->data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + count);
  if (!c.s.clock.realTime()) {
    op->turn = std::make_shared<ClockTurn>();
    op->turn->at = c.s.clock.now();
    op->turn->dueAt = op->turn->at;
    c.s.turns.reserve(c.s.turns.size() + 1);
  }
  joinEndedThreads(c.s, c.lock());
  Threads& t = threads();
  t.ended.reserve(t.unjoined + 1);
  op->process = platform::processId();
  // The thread first: should it not start, nothing of the operation is left.
  // It waits for the lock this call holds, and nothing after it can fail.
  if (failure_points::threadStart.exchange(false))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  op->worker = std::thread(runAsync, op, static_cast<std::size_t>(ud));
  ++t.unjoined;
  if (op->turn) c.s.turns.push_back(op->turn);
  u->async = op;
  return c.ok(u);
}

// At the library's end: no operation runs on, no thread of its own is left.
// A forked child's copy of its parent's operations has none of their threads.
struct EndOfLibrary {
  EndOfLibrary() = default;
  EndOfLibrary(const EndOfLibrary&) = delete;
  EndOfLibrary& operator=(const EndOfLibrary&) = delete;
  ~EndOfLibrary() {
    if (!platform::libraryEndMayJoinThreads()) return;
    SimState& s = simState();
    BusLock lock(s);
    const std::uint32_t here = platform::processId();
    for (const EndedThread& e : threads().ended)
      if (e.op->process != here) return;
    for (Unit& u : s.units)
      if (u.async && u.async->process == here) abortAsync(s, lock, u);
    joinEndedThreads(s, lock);
  }
};
const EndOfLibrary endOfLibrary;

}  // namespace

bool abortAsync(SimState& s, BusLock& lock, Unit& u) {
  const std::shared_ptr<AsyncOp> op = u.async;
  if (!op) return false;
  op->stopRequested = true;
  s.changed.notify_all();
  joinWorker(s, lock, *op);
  if (u.async == op) u.async.reset();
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
  if (!abortAsync(c.s, c.lock(), *u)) return c.ok(u);
  return c.fail(u, EABO, 0);
}

std::int32_t ibwait(DriverInt ud, DriverInt mask) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Any, true);
  if (u == nullptr) return c.status();
  const std::int32_t allowed = u->isBoard
                                   ? (TIMO | END | SRQI | CMPL | LOK | REM | CIC | ATN | TACS | LACS | DTAS | DCAS)
                                   : (TIMO | END | RQS | CMPL);
  if ((mask & ~allowed) != 0) return c.fail(u, EARG);
  // A service request is seen on the SRQ line: without it the wait could only time out.
  if ((mask & (SRQI | RQS)) && !c.needs(u, core::Capability::SrqLine)) return c.status();
  SimState& s = c.s;
  const std::shared_ptr<AsyncOp> op = u->async;
  const bool forOperation = op && (mask & (CMPL | END));
  // The end of an operation, reported once: its result, and a read's bytes
  // into the caller's buffer. An operation another thread stopped (ibstop,
  // ibonl) reports nothing: this wait ends with EABO, as the stop did.
  const auto complete = [&] {
    if (op->stopRequested) return c.aborted(u);
    joinWorker(c.s, c.lock(), *op);
    if (op->stopRequested) return c.aborted(u);
    if (u->async != op) return c.ok(u);  // another thread's wait reported it
    u->async.reset();
    // A read's bytes lie within what it read into, and within the caller's buffer.
    ORVANE_INVARIANT(op->kind != AsyncOp::Kind::Read || op->result.count <= std::min(op->data.size(), op->count));
    if (op->kind == AsyncOp::Kind::Read && op->result.count > 0)
      std::memcpy(op->readInto, op->data.data(), op->result.count);
    return c.transferred(u, op->result);
  };
  if (mask == 0) return op && (op->done || op->stopRequested) ? complete() : c.ok(u);
  const SimTime timeout = (mask & TIMO) ? timeoutOf(*u) : 0;

  if ((mask & RQS) && !u->isBoard && boardOf(s, u->board).srqStuck) {
    BusInstrument* i = instrumentOf(s, *u);
    if (i == nullptr || !i->device->requestingService(s.clock.now())) return c.fail(u, ESRQ);
  }
  const auto reached = [&] {
    if (forOperation && op->done) return (mask & CMPL) || op->result.end;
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
  // In real time the operation's thread ends the wait as it ends; a stop ends it too.
  const auto ended = [&] { return forOperation && (op->stopRequested || op->done); };
  bool forever = false;
  const bool ok = busOf(s, u->board).waitFor(c.lock(), reached, nextEvent, timeout, ended, &forever);
  if (forOperation && (op->done || op->stopRequested)) return complete();
  if (!ok && forever) return c.fail(u, EABO);
  return c.ok(u, ok ? 0 : TIMO);
}

}  // namespace entries
}  // namespace orvane::sim
