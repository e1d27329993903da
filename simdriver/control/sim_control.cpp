// The control calls. Defined in the simulation library so that in-process
// tests and the driver library share them; the library exports them.
#include "simdriver/control/sim_control.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "simdriver/bus/bus_ops.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/entries/entry_failure.h"
#include "simdriver/entries/transfers.h"

namespace {
using namespace orvane::sim;

// The members' order counts: the lock needs the state, and the constructor body needs the lock.
// Starting here lets any control call be the first one in the process. The lock is held until the
// object goes out of scope.
struct Locked {
  SimState& s = simState();
  BusLock lock{s};
  Locked() { startSimulator(s, lock); }
};

// The first match in bench order wins. The pointer goes into the instrument list, so it is good
// only until another bench is installed.
BusInstrument* named(SimState& s, const char* name) {
  if (name == nullptr) return nullptr;
  for (BusInstrument& i : s.instruments)
    if (i.device->config().name == name) return &i;
  return nullptr;
}

bool validBoard(std::int32_t board) { return board >= 0 && board < kBoardCount; }

// As much of `text` as `size` bytes hold, terminated.
void copyOut(const std::string& text, char* into, std::int32_t size) {
  if (into == nullptr || size <= 0) return;
  // One byte is kept for the terminator: with a size of 4, "abcdef" becomes "abc".
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(into, text.data(), n);
  into[n] = '\0';
}

// Comes before a bench or the units are replaced, as an operation under way works with both.
void stopAll(Locked& l) {
  for (Unit& u : l.s.units) abortAsync(l.s, l.lock, u);
}

// Nothing leaves a control call either: one whose work throws (no memory)
// answers `failed`, and the trace says why.
template <class Result, class Work>
Result guarded(const char* name, Result failed, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    // The work's own lock is already released here, since its Locked was destroyed while the
    // exception unwound.
    noteFailure(name, false);
    return failed;
  }
}
// For calls without a result: the trace is the only sign of a failure.
template <class Work>
void guarded(const char* name, Work work) noexcept {
  try {
    work();
  } catch (...) { noteFailure(name, false); }
}
}  // namespace

extern "C" {

// A text with errors still replaces the bench: the old instruments go, none take their place, and
// the answer is -1 with the reason in `error`. On success `error` is not written.
std::int32_t ORVANE_DRIVER_CALL simControlLoadBench(const char* text, const char* name, char* error,
                                                    std::int32_t errorSize) {
  return guarded(__func__, std::int32_t{-1}, [&] {
    Locked l;
    std::optional<BenchError> failure;
    Bench bench = loadBench(text ? text : "", name ? name : "(bench text)", &failure);
    if (failure) bench.instruments.clear();
    stopAll(l);
    installBench(l.s, l.lock, std::move(bench));
    if (!failure) return 0;
    copyOut(benchErrorText(*failure), error, errorSize);
    return -1;
  });
}

// `bench` must point to a Bench. Its contents are moved out, but the object itself remains the
// caller's to destroy. Null answers -1 and leaves the current bench alone.
std::int32_t ORVANE_DRIVER_CALL simControlInstallBench(void* bench) {
  return guarded(__func__, std::int32_t{-1}, [&] {
    if (bench == nullptr) return -1;
    Locked l;
    stopAll(l);
    installBench(l.s, l.lock, std::move(*static_cast<Bench*>(bench)));
    return 0;
  });
}

// Instruments, scheduled faults and the clock are not reset here; only boards and descriptors are.
void ORVANE_DRIVER_CALL simControlReset(void) {
  guarded(__func__, [&] {
    Locked l;
    stopAll(l);
    resetBoards(l.s, l.lock);
  });
}

std::int32_t ORVANE_DRIVER_CALL simControlSetPower(const char* name, std::int32_t on) {
  return guarded(__func__, std::int32_t{-1}, [&] {
    Locked l;
    BusInstrument* i = named(l.s, name);
    if (i == nullptr) return -1;
    i->device->setPoweredOn(on != 0);
    return 0;
  });
}

std::int32_t ORVANE_DRIVER_CALL simControlSetExtraDelay(const char* name, std::int64_t micros) {
  return guarded(__func__, std::int32_t{-1}, [&] {
    Locked l;
    BusInstrument* i = named(l.s, name);
    // A negative delay is refused like an unknown name; 0 is accepted.
    if (i == nullptr || micros < 0) return -1;
    i->device->setExtraDelay(micros);
    return 0;
  });
}

void ORVANE_DRIVER_CALL simControlSetSrqStuck(std::int32_t board, std::int32_t stuck) {
  guarded(__func__, [&] {
    Locked l;
    // An invalid board is ignored without a sign to the caller. The flag outlasts bringOnline, but
    // not simControlReset.
    if (validBoard(board)) l.s.boards[static_cast<std::size_t>(board)].srqStuck = stuck != 0;
  });
}

void ORVANE_DRIVER_CALL simControlSetBusError(std::int32_t board, std::int32_t failing) {
  guarded(__func__, [&] {
    Locked l;
    if (validBoard(board)) l.s.boards[static_cast<std::size_t>(board)].busError = failing != 0;
  });
}

std::int64_t ORVANE_DRIVER_CALL simControlNow(void) {
  return guarded(__func__, std::int64_t{-1}, [&] {
    Locked l;
    return l.s.clock.now();
  });
}

void ORVANE_DRIVER_CALL simControlAdvance(std::int64_t micros) {
  guarded(__func__, [&] {
    Locked l;
    // Zero and negative steps are ignored, so the clock cannot be turned back. Only the time
    // moves: asynchronous operations that fall due get no turn from this call.
    if (micros > 0) l.s.clock.advance(micros);
  });
}

void ORVANE_DRIVER_CALL simControlSetFaultListener(void(ORVANE_DRIVER_CALL* listener)(const char* note, void* context),
                                                   void* context) {
  guarded(__func__, [&] {
    Locked l;
    l.s.faults.setListener(listener, context);
  });
}

std::int32_t ORVANE_DRIVER_CALL simControlDormantFaults(char* text, std::int32_t size) {
  return guarded(__func__, std::int32_t{-1}, [&] {
    Locked l;
    std::string notes;
    for (const std::string& note : l.s.faults.dormant(l.s.clock.now())) notes += note + "\n";
    copyOut(notes, text, size);
    // The full length without the terminator, even when the buffer was too small: two notes of 10
    // characters give 22. A caller can ask with size 0 first, then provide one byte more than the
    // answer. The cap keeps the length within the signed 32-bit result, where -1 means failure.
    return static_cast<std::int32_t>(std::min<std::size_t>(notes.size(), 0x7fffffff));
  });
}
}
