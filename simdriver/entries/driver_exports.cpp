// GPIB-32.DLL: the driver's status variables and its 89 entries, each
// defined from the one entry list, traced, and forwarded to the simulator.
#include <iterator>
#include <optional>

#include "abi/driver_entries.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/control/sim_control.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/entry_failure.h"
#include "simdriver/trace/call_trace.h"

using namespace orvane::abi;

ORVANE_DEFINE_DRIVER_STATUS_EXPORTS()

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

namespace {

// Exists for its initializer, which hands over the variables' addresses during static
// initialization; the comma expression then yields true.
[[maybe_unused]] const bool statusPublished =
    (orvane::sim::entries::publishStatusTo(&user_ibsta, &user_iberr, &user_ibcnt, &user_ibcntl), true);

// The calling thread's status, as the record shows it.
orvane::iotrace::StatusWords callStatus() {
  const orvane::sim::Status& s = orvane::sim::threadStatus();
  return {s.sta, s.err, s.cntl};
}

// Every entry goes through here: its call is traced, and whatever its work
// throws ends in the entry's failure (ERR, EDVR), never in the caller.
template <EntryForm F, class Body>
FormResultT<F> traced(EntryId id, std::initializer_list<orvane::iotrace::ArgumentWord> arguments, Body body) noexcept {
  orvane::iotrace::CallRecording record(orvane::sim::trace::sink(), id, arguments, &orvane::sim::trace::simulatedNow);
  const auto work = [&]() noexcept -> FormResultT<F> {
    try {
      return body();
    } catch (...) { return orvane::sim::failedEntry<F>(id); }
  };
  if constexpr (F == EntryForm::NoResult) {
    work();
    record.finish(std::nullopt, callStatus());
  } else {
    const FormResultT<F> result = work();
    if constexpr (F == EntryForm::Descriptor) {
      if (record.wantsFound(result))
        if (const auto found = orvane::sim::trace::foundAddress(result)) record.setFound(*found);
    }
    record.finish(result, F == EntryForm::PerThread ? std::nullopt : std::optional(callStatus()));
    return result;
  }
}

}  // namespace

// One macro for each argument count, from none to six; the types are dropped and only the values
// are recorded. An entry with seven arguments would need another.
#define ORVANE_SIM_WORDS_0()
#define ORVANE_SIM_WORDS_1(t1) W(a1)
#define ORVANE_SIM_WORDS_2(t1, t2) W(a1), W(a2)
#define ORVANE_SIM_WORDS_3(t1, t2, t3) W(a1), W(a2), W(a3)
#define ORVANE_SIM_WORDS_4(t1, t2, t3, t4) W(a1), W(a2), W(a3), W(a4)
#define ORVANE_SIM_WORDS_5(t1, t2, t3, t4, t5) W(a1), W(a2), W(a3), W(a4), W(a5)
#define ORVANE_SIM_WORDS_6(t1, t2, t3, t4, t5, t6) W(a1), W(a2), W(a3), W(a4), W(a5), W(a6)
#define ORVANE_SIM_WORDS(...) ORVANE_PP_CAT(ORVANE_SIM_WORDS_, ORVANE_PP_COUNT(__VA_ARGS__))(__VA_ARGS__)
// May follow the macros that use it, because they expand only where the exports are defined.
#define W(a) orvane::iotrace::argumentWord(a)

// Captures by reference, which is sound because traced runs the body before the export returns.
#define ORVANE_SIM_DEFINE_EXPORT(name, form, ...)                                                         \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) {                      \
    return traced<EntryForm::form>(EntryId::name, {ORVANE_SIM_WORDS(__VA_ARGS__)},                        \
                                   [&] { return orvane::sim::entries::name(ORVANE_ARGS(__VA_ARGS__)); }); \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_SIM_DEFINE_EXPORT)
#undef W

// Every entry of the list is defined here: a missing one fails the link.
// The tables have external linkage so that the linker keeps what they name.
extern void (*const kExportedEntries[])();
// Declared extern first because a const object at namespace scope otherwise has internal linkage.
extern void (*const kExportedControls[])();
#define ORVANE_SIM_EXPORT_ADDRESS(name, ...) reinterpret_cast<void (*)()>(&name),
void (*const kExportedEntries[])() = {ORVANE_DRIVER_ENTRIES(ORVANE_SIM_EXPORT_ADDRESS)};
// Stops the build if the entry list and its stated count drift apart.
static_assert(std::size(kExportedEntries) == kDriverEntryCount);

// The cast gives functions of different signatures one type, so that they fit in one table.
#define ORVANE_SIM_CONTROL_ADDRESS(name) reinterpret_cast<void (*)()>(&name),
void (*const kExportedControls[])() = {ORVANE_SIM_CONTROL_ENTRIES(ORVANE_SIM_CONTROL_ADDRESS)};
