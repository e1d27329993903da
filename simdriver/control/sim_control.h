// Fault injection and set-up for tests and users, exported by the simulated
// GPIB-32.DLL beside the driver's entries. Instruments are named as the bench
// names them (the names ibfind knows). A call that the system fails (no
// memory) answers -1, or nothing, and the trace says why; nothing leaves it.
#pragma once

#include <cstdint>

#include "abi/calling_conventions.h"

extern "C" {

// Replaces the bench with one parsed from `text` (`name` stands for the file
// in messages). 0 on success; otherwise -1 and "file:line: reason" in `error`
// (up to `errorSize` bytes, terminated), and the bus has no instruments.
ORVANE_EXPORT std::int32_t ORVANE_DRIVER_CALL simControlLoadBench(const char* text, const char* name, char* error,
                                                                  std::int32_t errorSize);
// Replaces the bench with `bench`, an orvane::sim::Bench* whose instruments move to the bus.
ORVANE_EXPORT std::int32_t ORVANE_DRIVER_CALL simControlInstallBench(void* bench);
// Boards and descriptors as at start (asynchronous operations stopped); the bench stays.
ORVANE_EXPORT void ORVANE_DRIVER_CALL simControlReset(void);
// Switches an instrument off (no listener, no talker) or on. -1 when no instrument has that name.
ORVANE_EXPORT std::int32_t ORVANE_DRIVER_CALL simControlSetPower(const char* name, std::int32_t on);
// A slow instrument: extra microseconds before each response. -1 when no instrument has that name.
ORVANE_EXPORT std::int32_t ORVANE_DRIVER_CALL simControlSetExtraDelay(const char* name, std::int64_t micros);
// SRQ held asserted with nobody requesting service.
ORVANE_EXPORT void ORVANE_DRIVER_CALL simControlSetSrqStuck(std::int32_t board, std::int32_t stuck);
// Every transfer on the board fails with EBUS.
ORVANE_EXPORT void ORVANE_DRIVER_CALL simControlSetBusError(std::int32_t board, std::int32_t failing);
// The bus's clock in microseconds, and moving it on (instrument events come due).
ORVANE_EXPORT std::int64_t ORVANE_DRIVER_CALL simControlNow(void);
ORVANE_EXPORT void ORVANE_DRIVER_CALL simControlAdvance(std::int64_t micros);
// Each note of a [[fault]] taking effect ("fault FILE:LINE: KIND WHO: what") also goes to
// `listener`, with `context`, while the call it changes runs (the simulator's lock held:
// the listener must not call the driver). Null stops it.
ORVANE_EXPORT void ORVANE_DRIVER_CALL simControlSetFaultListener(void(ORVANE_DRIVER_CALL* listener)(const char* note,
                                                                                                    void* context),
                                                                 void* context);
// The end of a run: a note for each [[fault]] that never took effect ("fault FILE:LINE: KIND
// WHO: never took effect: why"), one a line, each also noted in the trace. Writes up to
// `size` bytes of them, terminated, into `text`, and returns the length of the whole text;
// -1 when the notes cannot be made (no memory).
ORVANE_EXPORT std::int32_t ORVANE_DRIVER_CALL simControlDormantFaults(char* text, std::int32_t size);
}

// The control calls by name, for tables that resolve them from the library.
// clang-format off
#define ORVANE_SIM_CONTROL_ENTRIES(X) \
  X(simControlLoadBench) \
  X(simControlInstallBench) \
  X(simControlReset) \
  X(simControlSetPower) \
  X(simControlSetExtraDelay) \
  X(simControlSetSrqStuck) \
  X(simControlSetBusError) \
  X(simControlNow) \
  X(simControlAdvance) \
  X(simControlSetFaultListener) \
  X(simControlDormantFaults)
// clang-format on
