// The control export of the recording fake driver (a GPIB-32.DLL for tests).
//
// A test sets what the next entry call leaves behind (its result, the status
// variables, bytes written through its pointer arguments) and reads back the
// exact words each entry received. The fake knows the entries from the one
// entry list, so its records are indexed by orvane::abi::EntryId.
#pragma once

#include <cstdint>

#include "abi/driver_entries.h"

extern "C" {

struct FakeDriverCall {
  std::int32_t entry;  // index into kDriverEntries
  std::int32_t argumentCount;
  std::intptr_t words[6];       // the argument words as received
  std::uint8_t sentBytes[256];  // the first bytes behind a text argument (DriverText), if any
  std::int32_t sentByteCount;   // min(count argument, 256) for data bytes, strlen for name texts
};

struct FakeDriverReply {
  std::int32_t result;                // returned by status/descriptor/per-thread entries
  std::int32_t ibsta, iberr, ibcntl;  // the status variables after the call
  std::int32_t otherCount;            // an extra count variable (user_ibcnt) the binding must never read
  // Written through the entry's first pointer argument that it fills
  // (buffer, out-value, result list), at most `outLength` bytes.
  std::uint8_t outBytes[512];
  std::int32_t outLength;
  // Non-zero: the call is rejected before any transfer, as a real driver
  // rejects a bad descriptor or an operation in progress. The status words
  // ibsta and iberr are set, user_ibcntl keeps what the last call left there,
  // and nothing of outBytes is written; a buffer argument is filled with
  // kFakeDriverStaleByte instead, standing for whatever it held before, so
  // that a byte copied out of it shows.
  std::int32_t rejectBeforeTransfer;
  // Non-zero: each text and buffer argument holds only this many bytes (a
  // count may say more), and the fake reads and writes no more of it.
  std::int32_t bufferBytes;
};

struct FakeDriverControl {
  FakeDriverReply next;      // applied to every call until changed
  FakeDriverCall calls[64];  // the most recent calls, oldest first
  std::int32_t callCount;    // calls recorded since the last reset (capped at 64 in calls[])
  std::int32_t callsPerEntry[orvane::abi::kDriverEntryCount];
};

// The fake's one control block; all zeros when the library is loaded.
ORVANE_EXPORT FakeDriverControl* ORVANE_DRIVER_CALL fakeDriverControl(void);

// Reset records and the reply to zeros.
ORVANE_EXPORT void ORVANE_DRIVER_CALL fakeDriverReset(void);
}

inline constexpr std::uint8_t kFakeDriverStaleByte = 0xA5;

// The system error code the fake leaves when it is released (ERROR_INVALID_HANDLE).
inline constexpr std::uint32_t kFakeDriverReleaseError = 6;

// Environment variables that count the fake's loads and releases in this
// process; they outlive the library, so a test sees a release and a reload.
inline constexpr const char* kFakeDriverLoadsVariable = "ORVANE_FAKE_DRIVER_LOADS";
inline constexpr const char* kFakeDriverReleasesVariable = "ORVANE_FAKE_DRIVER_RELEASES";
