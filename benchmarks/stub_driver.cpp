// A GPIB-32.DLL that does as little as a driver can: every entry sets the
// status variables to the answer the benchmark chose and returns ibsta; ibrd
// also fills the buffer it is given. What a figure adds to a direct call of
// this library is the module's own cost.
#include <cstring>

#include "abi/driver_entries.h"

using namespace orvane::abi;

extern "C" {
#define ORVANE_STUB_STATUS_VARIABLE(name) ORVANE_EXPORT std::int32_t name = 0;
ORVANE_DRIVER_STATUS_VARIABLES(ORVANE_STUB_STATUS_VARIABLE)
#undef ORVANE_STUB_STATUS_VARIABLE
}

namespace {

struct Answer {
  std::int32_t ibsta = 0x0100;  // CMPL
  std::int32_t iberr = 0;
  std::int32_t count = 0;
} answer;

void fillRead(DriverInt, DriverBuffer buffer, DriverInt count) {
  if (count > 0) std::memset(buffer, 'A', static_cast<std::size_t>(count));
  user_ibcntl = count;
}

template <EntryId Id, EntryForm Form, class... A>
FormResultT<Form> respond([[maybe_unused]] A... arguments) {
  if constexpr (Id == EntryId::ibrd) fillRead(arguments...);
  else user_ibcntl = answer.count;
  user_ibsta = answer.ibsta;
  user_iberr = answer.iberr;
  if constexpr (Form != EntryForm::NoResult) return user_ibsta;
}

}  // namespace

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

#define ORVANE_STUB_ENTRY(name, form, ...)                                           \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) { \
    return respond<EntryId::name, EntryForm::form>(ORVANE_ARGS(__VA_ARGS__));        \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_STUB_ENTRY)
#undef ORVANE_STUB_ENTRY

// What every later call answers.
extern "C" ORVANE_EXPORT void ORVANE_DRIVER_CALL stubAnswer(std::int32_t ibsta, std::int32_t iberr,
                                                            std::int32_t count) {
  answer = {ibsta, iberr, count};
}
