// The 89 entries of GPIB-32.DLL, declared once.
//
// Every table that names a driver entry derives from ORVANE_DRIVER_ENTRIES:
// the binding's slots and operations, the exports of the simulated and the
// recording drivers, and the test tables. Each row is
//   X(name, form, argument types...)
// with the name exactly as the library exports it. Integers and 16-bit bus
// addresses travel as 32-bit words; an entry whose arguments no method
// supplies takes plain address-width words (DriverWord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calling_conventions.h"

namespace orvane::abi {

using DriverWord = std::intptr_t;

// Argument kinds as the driver declares them.
using DriverInt = std::int32_t;                  // integers, counts, modes, 16-bit addresses (widened)
using DriverText = const char*;                  // zero-terminated text or data bytes the driver reads
using DriverBuffer = void*;                      // storage of `cnt` bytes the driver fills
using DriverAddressList = const std::uint16_t*;  // 16-bit addresses closed by 0xFFFF
using DriverResultList = std::int16_t*;          // 16-bit results the driver fills
using DriverOut8 = char*;
using DriverOut16 = std::int16_t*;
using DriverOut32 = std::int32_t*;

enum class EntryForm {
  Status,      // returns the driver's status word; ibsta on failure
  Descriptor,  // returns a unit descriptor; -1 on failure
  NoResult,    // returns nothing
  PerThread,   // returns a per-thread status word, no status copy; 0xDDDDDEAD on failure
};

}  // namespace orvane::abi

// clang-format off
#define ORVANE_DRIVER_ENTRIES(X) \
  X(ibask,        Status,     DriverInt, DriverInt, DriverOut32) \
  X(ibbnaA,       Status,     DriverInt, DriverText) \
  X(ibbnaW,       Status,     DriverWord, DriverWord) \
  X(ibcac,        Status,     DriverInt, DriverInt) \
  X(ibclr,        Status,     DriverInt) \
  X(ibcmd,        Status,     DriverInt, DriverText, DriverInt) \
  X(ibcmda,       Status,     DriverInt, DriverText, DriverInt) \
  X(ibconfig,     Status,     DriverInt, DriverInt, DriverInt) \
  X(ibdev,        Descriptor, DriverInt, DriverInt, DriverInt, DriverInt, DriverInt, DriverInt) \
  X(ibdiag,       Status,     DriverWord, DriverWord, DriverWord) \
  X(ibdma,        Status,     DriverInt, DriverInt) \
  X(ibeos,        Status,     DriverInt, DriverInt) \
  X(ibeot,        Status,     DriverInt, DriverInt) \
  X(ibevent,      Status,     DriverWord, DriverWord) \
  X(ibeventx,     Status,     DriverWord, DriverWord) \
  X(ibexpert,     Descriptor, DriverWord, DriverWord, DriverWord, DriverWord) \
  X(ibfindA,      Descriptor, DriverText) \
  X(ibfindW,      Descriptor, DriverWord) \
  X(ibgts,        Status,     DriverInt, DriverInt) \
  X(ibist,        Status,     DriverInt, DriverInt) \
  X(iblck,        Status,     DriverInt, DriverInt, DriverInt, DriverOut32) \
  X(iblines,      Status,     DriverInt, DriverOut16) \
  X(ibln,         Status,     DriverInt, DriverInt, DriverInt, DriverOut16) \
  X(ibloc,        Status,     DriverInt) \
  X(ibnotify,     Status,     DriverWord, DriverWord, DriverWord, DriverWord) \
  X(ibonl,        Status,     DriverInt, DriverInt) \
  X(ibpad,        Status,     DriverInt, DriverInt) \
  X(ibpct,        Status,     DriverInt) \
  X(ibpoke,       Status,     DriverWord, DriverWord, DriverWord) \
  X(ibppc,        Status,     DriverInt, DriverInt) \
  X(ibrd,         Status,     DriverInt, DriverBuffer, DriverInt) \
  X(ibrda,        Status,     DriverInt, DriverBuffer, DriverInt) \
  X(ibrdfA,       Status,     DriverInt, DriverText) \
  X(ibrdfW,       Status,     DriverWord, DriverWord) \
  X(ibrdkey,      Status,     DriverWord, DriverWord, DriverWord) \
  X(ibrpp,        Status,     DriverInt, DriverOut8) \
  X(ibrsc,        Status,     DriverInt, DriverInt) \
  X(ibrsp,        Status,     DriverInt, DriverOut8) \
  X(ibrsv,        Status,     DriverInt, DriverInt) \
  X(ibsad,        Status,     DriverInt, DriverInt) \
  X(ibsic,        Status,     DriverInt) \
  X(ibsre,        Status,     DriverInt, DriverInt) \
  X(ibstop,       Status,     DriverInt) \
  X(ibtmo,        Status,     DriverInt, DriverInt) \
  X(ibtrg,        Status,     DriverInt) \
  X(ibwait,       Status,     DriverInt, DriverInt) \
  X(ibwrt,        Status,     DriverInt, DriverText, DriverInt) \
  X(ibwrta,       Status,     DriverInt, DriverText, DriverInt) \
  X(ibwrtfA,      Status,     DriverInt, DriverText) \
  X(ibwrtfW,      Status,     DriverWord, DriverWord) \
  X(ibwrtkey,     Status,     DriverWord, DriverWord, DriverWord) \
  X(iblockxA,     Status,     DriverWord, DriverWord, DriverWord) \
  X(iblockxW,     Status,     DriverWord, DriverWord, DriverWord) \
  X(ibunlockx,    Status,     DriverWord) \
  X(iblock,       Status,     DriverWord) \
  X(ibunlock,     Status,     DriverWord) \
  X(AllSpoll,     NoResult,   DriverInt, DriverAddressList, DriverResultList) \
  X(DevClear,     NoResult,   DriverInt, DriverInt) \
  X(DevClearList, NoResult,   DriverInt, DriverAddressList) \
  X(EnableLocal,  NoResult,   DriverInt, DriverAddressList) \
  X(EnableRemote, NoResult,   DriverInt, DriverAddressList) \
  X(FindLstn,     NoResult,   DriverInt, DriverAddressList, DriverResultList, DriverInt) \
  X(FindRQS,      NoResult,   DriverInt, DriverAddressList, DriverResultList) \
  X(PPoll,        NoResult,   DriverInt, DriverOut16) \
  X(PPollConfig,  NoResult,   DriverInt, DriverInt, DriverInt, DriverInt) \
  X(PPollUnconfig, NoResult,  DriverInt, DriverAddressList) \
  X(PassControl,  NoResult,   DriverInt, DriverInt) \
  X(RcvRespMsg,   NoResult,   DriverInt, DriverBuffer, DriverInt, DriverInt) \
  X(ReadStatusByte, NoResult, DriverInt, DriverInt, DriverOut16) \
  X(Receive,      NoResult,   DriverInt, DriverInt, DriverBuffer, DriverInt, DriverInt) \
  X(ReceiveSetup, NoResult,   DriverInt, DriverInt) \
  X(ResetSys,     NoResult,   DriverInt, DriverAddressList) \
  X(Send,         NoResult,   DriverInt, DriverInt, DriverText, DriverInt, DriverInt) \
  X(SendCmds,     NoResult,   DriverInt, DriverText, DriverInt) \
  X(SendDataBytes, NoResult,  DriverInt, DriverText, DriverInt, DriverInt) \
  X(SendIFC,      NoResult,   DriverInt) \
  X(SendLLO,      NoResult,   DriverInt) \
  X(SendList,     NoResult,   DriverInt, DriverAddressList, DriverText, DriverInt, DriverInt) \
  X(SendSetup,    NoResult,   DriverInt, DriverAddressList) \
  X(SetRWLS,      NoResult,   DriverInt, DriverAddressList) \
  X(TestSRQ,      NoResult,   DriverInt, DriverOut16) \
  X(TestSys,      NoResult,   DriverInt, DriverAddressList, DriverResultList) \
  X(Trigger,      NoResult,   DriverInt, DriverInt) \
  X(TriggerList,  NoResult,   DriverInt, DriverAddressList) \
  X(WaitSRQ,      NoResult,   DriverInt, DriverOut16) \
  X(ThreadIbsta,  PerThread) \
  X(ThreadIberr,  PerThread) \
  X(ThreadIbcnt,  PerThread) \
  X(ThreadIbcntl, PerThread)
// clang-format on

// The driver's exported status variables, in the order the loader checks them.
#define ORVANE_DRIVER_STATUS_VARIABLES(X) X(user_ibsta) X(user_iberr) X(user_ibcntl)

namespace orvane::abi {

inline constexpr const char* kDriverLibraryName = "GPIB-32.DLL";

enum class EntryId : std::size_t {
#define ORVANE_ENTRY_ID(name, ...) name,
  ORVANE_DRIVER_ENTRIES(ORVANE_ENTRY_ID)
#undef ORVANE_ENTRY_ID
};

struct EntryInfo {
  const char* name;
  EntryForm form;
  std::size_t argumentCount;
};

namespace detail {
template <class... A>
constexpr std::size_t countOf() {
  return sizeof...(A);
}
}  // namespace detail

inline constexpr EntryInfo kDriverEntries[] = {
#define ORVANE_ENTRY_INFO(name, form, ...) {#name, EntryForm::form, detail::countOf<__VA_ARGS__>()},
    ORVANE_DRIVER_ENTRIES(ORVANE_ENTRY_INFO)
#undef ORVANE_ENTRY_INFO
};

inline constexpr std::size_t kDriverEntryCount = std::size(kDriverEntries);
static_assert(kDriverEntryCount == 89, "GPIB-32.DLL has 89 entries");

constexpr bool entryNamesAreUnique() {
  for (std::size_t i = 0; i < kDriverEntryCount; ++i)
    for (std::size_t j = i + 1; j < kDriverEntryCount; ++j)
      if (std::string_view(kDriverEntries[i].name) == kDriverEntries[j].name) return false;
  return true;
}
static_assert(entryNamesAreUnique(), "driver entry names must be unique");

constexpr const EntryInfo& entryInfo(EntryId id) { return kDriverEntries[static_cast<std::size_t>(id)]; }

// What an entry of each form returns.
template <EntryForm F>
struct FormResult {
  using type = std::int32_t;
};
template <>
struct FormResult<EntryForm::NoResult> {
  using type = void;
};
template <EntryForm F>
using FormResultT = typename FormResult<F>::type;

// The typed address of an entry, as the binding calls it and the drivers define it.
template <class R, class... A>
using DriverFunction = R(ORVANE_DRIVER_CALL*)(A...);

}  // namespace orvane::abi

// Named parameter lists for the drivers that define the entries from the list:
// ORVANE_PARAMS(int, char*) gives "int a1, char* a2", ORVANE_ARGS(...) "a1, a2".
#define ORVANE_PP_CAT_(a, b) a##b
#define ORVANE_PP_CAT(a, b) ORVANE_PP_CAT_(a, b)
#define ORVANE_PP_COUNT_(_1, _2, _3, _4, _5, _6, N, ...) N
#define ORVANE_PP_COUNT(...) ORVANE_PP_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 6, 5, 4, 3, 2, 1, 0)
#define ORVANE_PARAMS_0()
#define ORVANE_PARAMS_1(t1) t1 a1
#define ORVANE_PARAMS_2(t1, t2) t1 a1, t2 a2
#define ORVANE_PARAMS_3(t1, t2, t3) t1 a1, t2 a2, t3 a3
#define ORVANE_PARAMS_4(t1, t2, t3, t4) t1 a1, t2 a2, t3 a3, t4 a4
#define ORVANE_PARAMS_5(t1, t2, t3, t4, t5) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5
#define ORVANE_PARAMS_6(t1, t2, t3, t4, t5, t6) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6
#define ORVANE_ARGS_0()
#define ORVANE_ARGS_1(t1) a1
#define ORVANE_ARGS_2(t1, t2) a1, a2
#define ORVANE_ARGS_3(t1, t2, t3) a1, a2, a3
#define ORVANE_ARGS_4(t1, t2, t3, t4) a1, a2, a3, a4
#define ORVANE_ARGS_5(t1, t2, t3, t4, t5) a1, a2, a3, a4, a5
#define ORVANE_ARGS_6(t1, t2, t3, t4, t5, t6) a1, a2, a3, a4, a5, a6
#define ORVANE_PARAMS(...) ORVANE_PP_CAT(ORVANE_PARAMS_, ORVANE_PP_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define ORVANE_ARGS(...) ORVANE_PP_CAT(ORVANE_ARGS_, ORVANE_PP_COUNT(__VA_ARGS__))(__VA_ARGS__)

// Declares every entry as an exported C function, for a library built as GPIB-32.DLL.
// Types are spelled in orvane::abi; a driver brings them in with a using-directive.
#define ORVANE_DECLARE_DRIVER_EXPORT(name, form, ...)                                                          \
  extern "C" ORVANE_EXPORT ::orvane::abi::FormResultT<::orvane::abi::EntryForm::form> ORVANE_DRIVER_CALL name( \
      ORVANE_PARAMS(__VA_ARGS__));

// Defines the four status variables a complete GPIB-32.DLL exports, all zero at load.
#define ORVANE_DEFINE_DRIVER_STATUS_EXPORTS() \
  extern "C" {                                \
  ORVANE_EXPORT std::int32_t user_ibsta = 0;  \
  ORVANE_EXPORT std::int32_t user_iberr = 0;  \
  ORVANE_EXPORT std::int32_t user_ibcnt = 0;  \
  ORVANE_EXPORT std::int32_t user_ibcntl = 0; \
  }
