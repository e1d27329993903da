// The simulated GPIB-32.DLL as a test calls it: loaded by its bare name from
// the search path, as the module loads it, with every entry of the one list
// and every control call resolved by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/driver_entries.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/control/sim_control.h"
#include "tests/support/scratch_files.h"

namespace orvane::simtest {

struct SimLibrary {
  // The entries' parameter types, as the entry list spells them.
  using DriverAddressList = abi::DriverAddressList;
  using DriverBuffer = abi::DriverBuffer;
  using DriverInt = abi::DriverInt;
  using DriverOut16 = abi::DriverOut16;
  using DriverOut32 = abi::DriverOut32;
  using DriverOut8 = abi::DriverOut8;
  using DriverResultList = abi::DriverResultList;
  using DriverText = abi::DriverText;
  using DriverWord = abi::DriverWord;
#define ORVANE_SIMTEST_ENTRY(name, form, ...) \
  abi::DriverFunction<abi::FormResultT<abi::EntryForm::form> __VA_OPT__(, ) __VA_ARGS__> name = nullptr;
  ORVANE_DRIVER_ENTRIES(ORVANE_SIMTEST_ENTRY)
#undef ORVANE_SIMTEST_ENTRY
#define ORVANE_SIMTEST_CONTROL(name) decltype(&::name) name = nullptr;
  ORVANE_SIM_CONTROL_ENTRIES(ORVANE_SIMTEST_CONTROL)
#undef ORVANE_SIMTEST_CONTROL
  std::int32_t* user_ibsta = nullptr;
  std::int32_t* user_iberr = nullptr;
  std::int32_t* user_ibcnt = nullptr;
  std::int32_t* user_ibcntl = nullptr;
  void* entryAddress[abi::kDriverEntryCount] = {};
};

// The library of this process, loaded on first use; aborts the test when it is missing.
SimLibrary& sim();

// Status words of the last call, as the library publishes them.
inline std::int32_t ibsta() { return *sim().user_ibsta; }
inline std::int32_t iberr() { return *sim().user_iberr; }
inline std::int32_t ibcntl() { return *sim().user_ibcntl; }

// Bytes as a string, for comparing data.
inline std::string text(const void* bytes, std::size_t count) {
  return std::string(static_cast<const char*>(bytes), count);
}

// Sets an environment variable of this process before the library's first call.
void setEnvironment(const char* name, const std::string& value);
using test_support::readFile;
using test_support::readRecording;
using test_support::scratchPath;

}  // namespace orvane::simtest
