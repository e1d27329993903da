// GPIB-32.DLL, the capture driver: each of the 89 entries from the one entry
// list forwards its call to the real driver with the same words, copies the
// real driver's status into its own, records the call and returns the real
// result. Without the real driver every call answers as the driver's own
// loader failure would: ERR, EDVR, the system's error code in the counts.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "abi/driver_entries.h"
#include "abi/gpib_codes.h"
#include "abi/invariant.h"
#include "capture/capture_trace.h"
#include "capture/real_driver.h"

using namespace orvane::abi;

ORVANE_DEFINE_DRIVER_STATUS_EXPORTS()

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

namespace orvane::capture {

iotrace::TraceSink& captureSink() {
  static auto* sink = new iotrace::TraceSink("ORVANE_CAPTURE_FILE", kCaptureDriverName, true);
  static const iotrace::CutAtExit cutter(*sink);
  return *sink;
}

void captureNote(const std::string& text) { captureSink().write(iotrace::TraceNote{iotrace::wallTimeNow(), text}); }

void captureReason(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kCaptureDriverName, text.c_str());
  std::fflush(stderr);
  captureNote(text);
}

namespace {

// The calling thread's status as the program's last call left it, held while
// the real driver's per-thread status shows the recorder's own ibask calls.
struct HeldThreadStatus {
  bool held = false;
  std::int32_t words[4] = {};  // ThreadIbsta, ThreadIberr, ThreadIbcnt, ThreadIbcntl
};
thread_local HeldThreadStatus heldThreadStatus;
// How many threads hold one. Most never do, and their calls need not look at
// their thread_local, which under mingw (emulated TLS) costs a lock per look.
// A thread reads its own change of the count, so it never misses its own.
std::atomic<int> threadsHolding{0};

bool holdsThreadStatus() { return threadsHolding.load(std::memory_order_relaxed) != 0 && heldThreadStatus.held; }

void holdThreadStatus() {
  if (!heldThreadStatus.held) threadsHolding.fetch_add(1, std::memory_order_relaxed);
  heldThreadStatus.held = true;
}

// The program's next call ends the hold.
void releaseThreadStatus() {
  if (!holdsThreadStatus()) return;
  heldThreadStatus.held = false;
  threadsHolding.fetch_sub(1, std::memory_order_relaxed);
}

constexpr EntryId kThreadEntries[4] = {EntryId::ThreadIbsta, EntryId::ThreadIberr, EntryId::ThreadIbcnt,
                                       EntryId::ThreadIbcntl};

iotrace::StatusWords ownStatus() { return {user_ibsta, user_iberr, user_ibcntl}; }

void copyRealStatus() {
  const RealStatus& real = realStatus();
  ORVANE_INVARIANT(complete(real));
  user_ibsta = *real.ibsta;
  user_iberr = *real.iberr;
  user_ibcnt = *real.ibcnt;
  user_ibcntl = *real.ibcntl;
}

void recordMissing(std::uint32_t error) {
  user_ibsta = gpib::ERR;
  user_iberr = gpib::EDVR;
  user_ibcnt = static_cast<std::int32_t>(error);
  user_ibcntl = static_cast<std::int32_t>(error);
}

// What an entry answers without the real driver.
template <EntryForm F>
FormResultT<F> missingResult(EntryId id) {
  if constexpr (F == EntryForm::Descriptor) return -1;
  else if constexpr (F == EntryForm::Status) return user_ibsta;
  else if constexpr (F == EntryForm::PerThread) {
    if (id == EntryId::ThreadIbsta) return user_ibsta;
    if (id == EntryId::ThreadIberr) return user_iberr;
    return user_ibcntl;
  }
}

template <class Function>
Function realFunction(EntryId id) {
  std::uint32_t error = 0;
  return reinterpret_cast<Function>(realEntry(id, reinterpret_cast<const void*>(&user_ibsta), &error));
}

// Where the descriptor ibfind opened is, asked of the real driver: ibask has
// no effect on the bus or the descriptor, only on the status, which the
// program never sees: its own status variables were copied before, and the
// per-thread entries answer with the held status until its next call.
std::optional<iotrace::FoundAddress> askAddress(std::int32_t ud) noexcept {
  using AskFunction = DriverFunction<std::int32_t, DriverInt, DriverInt, DriverOut32>;
  using ThreadFunction = DriverFunction<std::int32_t>;
  const auto ask = realFunction<AskFunction>(EntryId::ibask);
  if (ask == nullptr) return std::nullopt;
  const std::int32_t fallback[4] = {user_ibsta, user_iberr, user_ibcnt, user_ibcntl};
  for (int i = 0; i < 4; ++i) {
    const auto thread = realFunction<ThreadFunction>(kThreadEntries[i]);
    heldThreadStatus.words[i] = thread != nullptr ? thread() : fallback[i];
  }
  holdThreadStatus();
  auto value = [&](std::int32_t option) -> std::optional<std::int32_t> {
    std::int32_t answer = 0;
    if ((ask(ud, option, &answer) & gpib::ERR) != 0) return std::nullopt;
    return answer;
  };
  // A board descriptor has no board number of its own to ask for: it is the board's index.
  const std::optional<std::int32_t> board = value(gpib::IbaBNA);
  if (!board) return iotrace::FoundAddress{ud, {}, {}};
  return iotrace::FoundAddress{*board, value(gpib::IbcPAD), value(gpib::IbcSAD)};
}

std::int32_t heldWord(EntryId id) {
  for (int i = 0; i < 4; ++i)
    if (kThreadEntries[i] == id) return heldThreadStatus.words[i];
  return 0;
}

template <EntryForm F, class Function, class... A>
FormResultT<F> forward(EntryId id, Function self, A... arguments) {
  iotrace::CallRecording record(captureSink(), id, {iotrace::argumentWord(arguments)...});
  std::uint32_t error = 0;
  auto real = reinterpret_cast<Function>(realEntry(id, reinterpret_cast<const void*>(&user_ibsta), &error));
  (void)self;
  if (real == nullptr) {
    recordMissing(error);
    if constexpr (F == EntryForm::NoResult) {
      record.finish(std::nullopt, ownStatus());
    } else {
      const FormResultT<F> result = missingResult<F>(id);
      record.finish(result, F == EntryForm::PerThread ? std::nullopt : std::optional(ownStatus()));
      return result;
    }
  } else if constexpr (F == EntryForm::NoResult) {
    releaseThreadStatus();
    real(arguments...);
    copyRealStatus();
    record.finish(std::nullopt, ownStatus());
  } else if constexpr (F == EntryForm::PerThread) {
    const FormResultT<F> result = holdsThreadStatus() ? heldWord(id) : real();
    record.finish(result, std::nullopt);
    return result;
  } else {
    releaseThreadStatus();
    const FormResultT<F> result = real(arguments...);
    copyRealStatus();
    if constexpr (F == EntryForm::Descriptor) {
      if (record.wantsFound(result))
        if (const auto found = askAddress(result)) record.setFound(*found);
    }
    record.finish(result, ownStatus());
    return result;
  }
}

}  // namespace
}  // namespace orvane::capture

#define ORVANE_CAPTURE_DEFINE_EXPORT(name, form, ...)                                                               \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) {                                \
    return orvane::capture::forward<EntryForm::form>(EntryId::name, &name __VA_OPT__(, ) ORVANE_ARGS(__VA_ARGS__)); \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_CAPTURE_DEFINE_EXPORT)
