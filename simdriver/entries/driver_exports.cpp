// GPIB-32.DLL: the driver's status variables and its 89 entries, each
// defined from the one entry list, traced, and forwarded to the simulator.
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "abi/driver_entries.h"
#include "simdriver/control/sim_control.h"
#include "simdriver/entries/entries.h"
#include "simdriver/trace/call_trace.h"

using namespace orvane::abi;

extern "C" {
ORVANE_EXPORT std::int32_t user_ibsta = 0;
ORVANE_EXPORT std::int32_t user_iberr = 0;
ORVANE_EXPORT std::int32_t user_ibcnt = 0;
ORVANE_EXPORT std::int32_t user_ibcntl = 0;
}

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

namespace {

[[maybe_unused]] const bool statusPublished = (orvane::sim::entries::publishStatusTo(&user_ibsta, &user_iberr, &user_ibcnt, &user_ibcntl), true);

template <EntryForm F, class Body>
FormResultT<F> traced(const char* name, const std::function<std::vector<std::string>()>& arguments, Body body) {
  orvane::sim::trace::EntryRecord record(name, arguments);
  if constexpr (F == EntryForm::NoResult) {
    body();
    record.finish(std::nullopt, true);
  } else {
    const FormResultT<F> result = body();
    record.finish(result, F != EntryForm::PerThread);
    return result;
  }
}

}  // namespace

#define ORVANE_SIM_FMT_0()
#define ORVANE_SIM_FMT_1(t1) F(a1)
#define ORVANE_SIM_FMT_2(t1, t2) F(a1), F(a2)
#define ORVANE_SIM_FMT_3(t1, t2, t3) F(a1), F(a2), F(a3)
#define ORVANE_SIM_FMT_4(t1, t2, t3, t4) F(a1), F(a2), F(a3), F(a4)
#define ORVANE_SIM_FMT_5(t1, t2, t3, t4, t5) F(a1), F(a2), F(a3), F(a4), F(a5)
#define ORVANE_SIM_FMT_6(t1, t2, t3, t4, t5, t6) F(a1), F(a2), F(a3), F(a4), F(a5), F(a6)
#define ORVANE_SIM_FMT(...) ORVANE_PP_CAT(ORVANE_SIM_FMT_, ORVANE_PP_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define F(a) orvane::sim::trace::formatArgument(a)

#define ORVANE_SIM_DEFINE_EXPORT(name, form, ...)                                                   \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) {              \
    return traced<EntryForm::form>(                                                               \
        #name, [&] { return std::vector<std::string>{ORVANE_SIM_FMT(__VA_ARGS__)}; },              \
        [&] { return orvane::sim::entries::name(ORVANE_ARGS(__VA_ARGS__)); });                     \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_SIM_DEFINE_EXPORT)
#undef F

// Every entry of the list is defined here: a missing one fails the link.
// The tables have external linkage so that the linker keeps what they name.
extern void (*const kExportedEntries[])();
extern void (*const kExportedControls[])();
#define ORVANE_SIM_EXPORT_ADDRESS(name, ...) reinterpret_cast<void (*)()>(&name),
void (*const kExportedEntries[])() = {ORVANE_DRIVER_ENTRIES(ORVANE_SIM_EXPORT_ADDRESS)};
static_assert(std::size(kExportedEntries) == kDriverEntryCount);

#define ORVANE_SIM_CONTROL_ADDRESS(name) reinterpret_cast<void (*)()>(&name),
void (*const kExportedControls[])() = {ORVANE_SIM_CONTROL_ENTRIES(ORVANE_SIM_CONTROL_ADDRESS)};
