// The simulated driver's 89 entries as C++ functions, declared from the one
// entry list; GPIB-32.DLL exports each under its plain name, and tests may
// call them in-process.
#pragma once

#include "abi/driver_entries.h"

namespace orvane::sim::entries {

// The entries' parameter types, as the entry list spells them.
using abi::DriverAddressList;
using abi::DriverBuffer;
using abi::DriverInt;
using abi::DriverOut16;
using abi::DriverOut32;
using abi::DriverOut8;
using abi::DriverResultList;
using abi::DriverText;
using abi::DriverWord;

#define ORVANE_SIM_DECLARE_ENTRY(name, form, ...) \
  abi::FormResultT<abi::EntryForm::form> name(ORVANE_PARAMS(__VA_ARGS__));
ORVANE_DRIVER_ENTRIES(ORVANE_SIM_DECLARE_ENTRY)
#undef ORVANE_SIM_DECLARE_ENTRY

// Where the status of every call is published (the library's user_ibsta,
// user_iberr, user_ibcnt, user_ibcntl).
void publishStatusTo(std::int32_t* ibsta, std::int32_t* iberr, std::int32_t* ibcnt, std::int32_t* ibcntl);

}  // namespace orvane::sim::entries
