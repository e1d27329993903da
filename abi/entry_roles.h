// What each argument of each driver entry is: a descriptor, a time limit
// code, the bytes of a message with their count, an address list. Stated
// once, here: the class makes each argument from the script's value by its
// role (class/argument_roles.h), the trace shows it by its role (iotrace/),
// and the host sizes the MemoryBlocks a script passes by it. One row per
// entry of abi/driver_entries.h, in its order; the checks below keep the two
// lists in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver_entries.h"

namespace orvane::abi {

enum class ArgRole : std::uint8_t {
  Ud,           // unit descriptor
  Board,        // board index (ibdev's first word, the multi-device routines' id)
  Pad,          // primary address
  Sad,          // secondary address (0 none, 0x60..0x7E)
  Timeout,      // time limit code (T10s)
  Eot,          // EOI with the last byte written
  Eos,          // end-of-string mode and byte (REOS XEOS BIN, byte)
  Option,       // ibconfig / ibask option code (IbcTMO)
  Setting,      // the value of an option
  Value,        // a plain integer (v)
  Mask,         // ibwait's status bits
  Count,        // the byte count of the data or buffer before it
  Data,         // bytes the driver sends, `Count` of them
  Commands,     // command bytes the driver sends with ATN, `Count` of them
  Name,         // zero-terminated text: a device or file name
  Buffer,       // storage the driver fills; ibcntl bytes arrive
  AsyncBuffer,  // storage the driver fills later; the bytes are shown when the operation completes
  Address,      // a 488.2 address: pad in the low byte, sad in the high byte
  AddressList,  // 488.2 addresses closed by NOADDR
  Results,      // one 16-bit result per address of the list before it
  Found,        // 16-bit addresses the driver found, ibcntl of them
  Limit,        // how many results fit
  EndMode,      // NULLend, NLend, DABend
  OutValue,     // a 32-bit variable the driver fills
  StatusByte,   // an 8-bit serial poll status byte the driver fills
  PollByte,     // an 8-bit or 16-bit parallel poll response
  Lines,        // iblines' 16-bit line states
  OutFlag,      // a 16-bit flag the driver fills (ibln's listener, TestSRQ)
  OutStatus,    // ReadStatusByte's 16-bit status byte
  OutRqs,       // FindRQS: the status byte of the device found
  Word,         // a word whose meaning the driver keeps to itself
};

// A single variable the driver fills: a value, a status or poll byte, a flag.
constexpr bool fillsOneValue(ArgRole role) {
  switch (role) {
    case ArgRole::OutValue:
    case ArgRole::StatusByte:
    case ArgRole::PollByte:
    case ArgRole::Lines:
    case ArgRole::OutFlag:
    case ArgRole::OutStatus:
    case ArgRole::OutRqs: return true;
    default: return false;
  }
}

// What a MemoryBlock in that role holds, so that a host can check its size.
enum class BlockUse : std::uint8_t {
  None,              // not a MemoryBlock
  AddressList,       // read up to its NOADDR end
  ResultPerAddress,  // one 16-bit result per address listed
  ResultsUpToLimit,  // up to the Limit argument's number of 16-bit results
  OneResult,         // a single 16-bit result
};

constexpr BlockUse blockUse(ArgRole role) {
  switch (role) {
    case ArgRole::AddressList: return BlockUse::AddressList;
    case ArgRole::Results: return BlockUse::ResultPerAddress;
    case ArgRole::Found: return BlockUse::ResultsUpToLimit;
    case ArgRole::OutRqs: return BlockUse::OneResult;
    default: return BlockUse::None;
  }
}

}  // namespace orvane::abi

// clang-format off
#define ORVANE_ENTRY_ROLES(X) \
  X(ibask,        Ud, Option, OutValue) \
  X(ibbnaA,       Ud, Name) \
  X(ibbnaW,       Word, Word) \
  X(ibcac,        Ud, Value) \
  X(ibclr,        Ud) \
  X(ibcmd,        Ud, Commands, Count) \
  X(ibcmda,       Ud, Commands, Count) \
  X(ibconfig,     Ud, Option, Setting) \
  X(ibdev,        Board, Pad, Sad, Timeout, Eot, Eos) \
  X(ibdiag,       Word, Word, Word) \
  X(ibdma,        Ud, Value) \
  X(ibeos,        Ud, Eos) \
  X(ibeot,        Ud, Eot) \
  X(ibevent,      Word, Word) \
  X(ibeventx,     Word, Word) \
  X(ibexpert,     Word, Word, Word, Word) \
  X(ibfindA,      Name) \
  X(ibfindW,      Word) \
  X(ibgts,        Ud, Value) \
  X(ibist,        Ud, Value) \
  X(iblck,        Ud, Value, Value, OutValue) \
  X(iblines,      Ud, Lines) \
  X(ibln,         Ud, Pad, Sad, OutFlag) \
  X(ibloc,        Ud) \
  X(ibnotify,     Word, Word, Word, Word) \
  X(ibonl,        Ud, Value) \
  X(ibpad,        Ud, Pad) \
  X(ibpct,        Ud) \
  X(ibpoke,       Word, Word, Word) \
  X(ibppc,        Ud, Value) \
  X(ibrd,         Ud, Buffer, Count) \
  X(ibrda,        Ud, AsyncBuffer, Count) \
  X(ibrdfA,       Ud, Name) \
  X(ibrdfW,       Word, Word) \
  X(ibrdkey,      Word, Word, Word) \
  X(ibrpp,        Ud, PollByte) \
  X(ibrsc,        Ud, Value) \
  X(ibrsp,        Ud, StatusByte) \
  X(ibrsv,        Ud, Value) \
  X(ibsad,        Ud, Sad) \
  X(ibsic,        Ud) \
  X(ibsre,        Ud, Value) \
  X(ibstop,       Ud) \
  X(ibtmo,        Ud, Timeout) \
  X(ibtrg,        Ud) \
  X(ibwait,       Ud, Mask) \
  X(ibwrt,        Ud, Data, Count) \
  X(ibwrta,       Ud, Data, Count) \
  X(ibwrtfA,      Ud, Name) \
  X(ibwrtfW,      Word, Word) \
  X(ibwrtkey,     Word, Word, Word) \
  X(iblockxA,     Word, Word, Word) \
  X(iblockxW,     Word, Word, Word) \
  X(ibunlockx,    Word) \
  X(iblock,       Word) \
  X(ibunlock,     Word) \
  X(AllSpoll,     Board, AddressList, Results) \
  X(DevClear,     Board, Address) \
  X(DevClearList, Board, AddressList) \
  X(EnableLocal,  Board, AddressList) \
  X(EnableRemote, Board, AddressList) \
  X(FindLstn,     Board, AddressList, Found, Limit) \
  X(FindRQS,      Board, AddressList, OutRqs) \
  X(PPoll,        Board, PollByte) \
  X(PPollConfig,  Board, Address, Value, Value) \
  X(PPollUnconfig, Board, AddressList) \
  X(PassControl,  Board, Address) \
  X(RcvRespMsg,   Board, Buffer, Count, EndMode) \
  X(ReadStatusByte, Board, Address, OutStatus) \
  X(Receive,      Board, Address, Buffer, Count, EndMode) \
  X(ReceiveSetup, Board, Address) \
  X(ResetSys,     Board, AddressList) \
  X(Send,         Board, Address, Data, Count, EndMode) \
  X(SendCmds,     Board, Commands, Count) \
  X(SendDataBytes, Board, Data, Count, EndMode) \
  X(SendIFC,      Board) \
  X(SendLLO,      Board) \
  X(SendList,     Board, AddressList, Data, Count, EndMode) \
  X(SendSetup,    Board, AddressList) \
  X(SetRWLS,      Board, AddressList) \
  X(TestSRQ,      Board, OutFlag) \
  X(TestSys,      Board, AddressList, Results) \
  X(Trigger,      Board, Address) \
  X(TriggerList,  Board, AddressList) \
  X(WaitSRQ,      Board, OutFlag) \
  X(ThreadIbsta) \
  X(ThreadIberr) \
  X(ThreadIbcnt) \
  X(ThreadIbcntl)
// clang-format on

namespace orvane::abi {

inline constexpr std::size_t kMaxArguments = 6;

struct EntryRoles {
  const char* name;
  std::size_t count;
  ArgRole roles[kMaxArguments];
};

namespace detail {
template <class... R>
constexpr EntryRoles rolesRow(const char* name, R... roles) {
  return EntryRoles{name, sizeof...(R), {roles...}};
}
using enum ArgRole;
inline constexpr EntryRoles kRows[] = {
#define ORVANE_ROLES_ROW(name, ...) rolesRow(#name __VA_OPT__(, ) __VA_ARGS__),
    ORVANE_ENTRY_ROLES(ORVANE_ROLES_ROW)
#undef ORVANE_ROLES_ROW
};
}  // namespace detail

inline constexpr const EntryRoles (&kEntryRoles)[kDriverEntryCount] = detail::kRows;

constexpr bool rolesMatchTheEntryList() {
  for (std::size_t i = 0; i < kDriverEntryCount; ++i) {
    if (std::string_view(kEntryRoles[i].name) != kDriverEntries[i].name) return false;
    if (kEntryRoles[i].count != kDriverEntries[i].argumentCount) return false;
  }
  return true;
}
static_assert(std::size(detail::kRows) == kDriverEntryCount, "one row of roles per driver entry");
static_assert(rolesMatchTheEntryList(), "the roles follow the entry list: same names, order and argument counts");

constexpr const EntryRoles& entryRoles(EntryId id) { return kEntryRoles[static_cast<std::size_t>(id)]; }

// A block the driver writes is sized by what comes with it: the list before
// it, or the limit after.
constexpr bool everyResultBlockIsSized() {
  for (const EntryRoles& entry : kEntryRoles) {
    bool listed = false;
    for (std::size_t i = 0; i < entry.count; ++i) {
      const BlockUse use = blockUse(entry.roles[i]);
      if (use == BlockUse::AddressList) listed = true;
      if (use == BlockUse::ResultPerAddress && !listed) return false;
      if (use == BlockUse::ResultsUpToLimit && (i + 1 >= entry.count || entry.roles[i + 1] != ArgRole::Limit))
        return false;
    }
  }
  return true;
}
static_assert(everyResultBlockIsSized(), "a result block needs its address list before it or its limit after it");

}  // namespace orvane::abi
