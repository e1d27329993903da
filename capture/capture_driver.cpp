// GPIB-32.DLL, the capture driver: each of the 89 entries from the one entry
// list forwards its call to the real driver with the same words, copies the
// real driver's status into its own, records the call and returns the real
// result. Without the real driver every call answers as the driver's own
// loader failure would: ERR, EDVR, the system's error code in the counts.
#include <cstdint>
#include <optional>

#include "abi/driver_entries.h"
#include "capture/capture_trace.h"
#include "capture/real_driver.h"

using namespace orvane::abi;

ORVANE_DEFINE_DRIVER_STATUS_EXPORTS()

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

namespace orvane::capture {

iotrace::TraceSink& captureSink() {
  static auto* sink = new iotrace::TraceSink("ORVANE_CAPTURE_FILE", "GPIB-32 capture driver");
  return *sink;
}

void captureNote(const std::string& text) { captureSink().write(iotrace::TraceNote{iotrace::wallTimeNow(), text}); }

namespace {

constexpr std::int32_t kErr = 0x8000;
constexpr std::int32_t kEdvr = 0;

iotrace::StatusWords ownStatus() { return {user_ibsta, user_iberr, user_ibcntl}; }

void copyRealStatus() {
  const RealStatus& real = realStatus();
  user_ibsta = *real.ibsta;
  user_iberr = *real.iberr;
  user_ibcnt = *real.ibcnt;
  user_ibcntl = *real.ibcntl;
}

void recordMissing(std::uint32_t error) {
  user_ibsta = kErr;
  user_iberr = kEdvr;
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
    real(arguments...);
    copyRealStatus();
    record.finish(std::nullopt, ownStatus());
  } else if constexpr (F == EntryForm::PerThread) {
    const FormResultT<F> result = real();
    record.finish(result, std::nullopt);
    return result;
  } else {
    const FormResultT<F> result = real(arguments...);
    copyRealStatus();
    record.finish(result, ownStatus());
    return result;
  }
}

}  // namespace
}  // namespace orvane::capture

#define ORVANE_CAPTURE_DEFINE_EXPORT(name, form, ...)                                                    \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) {                   \
    return orvane::capture::forward<EntryForm::form>(EntryId::name, &name __VA_OPT__(, ) ORVANE_ARGS(__VA_ARGS__)); \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_CAPTURE_DEFINE_EXPORT)
