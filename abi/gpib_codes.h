// The driver's vocabulary: status bits, error codes, option codes, command
// bytes and line bits, as the NI-488.2 interface defines them.
#pragma once

#include <cstdint>

namespace orvane::gpib {

// ibsta bits.
inline constexpr std::int32_t ERR = 0x8000, TIMO = 0x4000, END = 0x2000, SRQI = 0x1000, RQS = 0x800, CMPL = 0x100,
                              LOK = 0x80, REM = 0x40, CIC = 0x20, ATN = 0x10, TACS = 0x8, LACS = 0x4, DTAS = 0x2,
                              DCAS = 0x1;

// iberr codes.
inline constexpr std::int32_t EDVR = 0, ECIC = 1, ENOL = 2, EADR = 3, EARG = 4, ESAC = 5, EABO = 6, ENEB = 7, EDMA = 8,
                              EOIP = 10, ECAP = 11, EFSO = 12, EBUS = 14, ESTB = 15, ESRQ = 16, ETAB = 20, ELCK = 21,
                              EARM = 22, EHDL = 23, ECFG = 24, EWIP = 26, ERST = 27, EPWR = 28;

// Whether a call's count (ibcntl) is a count of bytes it transferred. A call
// without ERR counts what it moved, and one that ends with EABO (its time
// limit ran out, or ibstop stopped it) what moved before. Every other error
// rejects the call before a byte moves: the driver need not set the count
// then (after EDVR and EFSO it holds a system error code), so it is whatever
// an earlier call left there.
constexpr bool countsBytesTransferred(std::int32_t ibsta, std::int32_t iberr) {
  return (ibsta & ERR) == 0 || iberr == EABO;
}

// ibeos mode bits, with the EOS byte in the low byte.
inline constexpr std::int32_t REOS = 0x400, XEOS = 0x800, BIN = 0x1000;

// End modes of the 488.2 send and receive routines.
inline constexpr std::int32_t NULLend = 0, NLend = 1, DABend = 2, STOPend = 0x100;

inline constexpr std::uint16_t NOADDR = 0xFFFF;
inline constexpr std::int32_t NO_SAD = 0, ALL_SAD = -1;
inline constexpr std::int32_t TNONE = 0, T100ms = 9, T1s = 11, T10s = 13;
inline constexpr std::int32_t TIMMEDIATE = -1, TINFINITE = -2;

// Command bytes (ATN asserted).
inline constexpr std::uint8_t GTL = 0x01, SDC = 0x04, PPC = 0x05, GET = 0x08, TCT = 0x09, LLO = 0x11, DCL = 0x14,
                              PPU = 0x15, SPE = 0x18, SPD = 0x19, LAD = 0x20, UNL = 0x3F, TAD = 0x40, UNT = 0x5F,
                              SAD = 0x60, PPE = 0x60, PPD = 0x70;

// iblines: low byte says which lines are valid, high byte which are asserted.
inline constexpr std::int16_t kAllLinesValid = 0xFF;
inline constexpr std::uint16_t BusEOI = 0x8000, BusATN = 0x4000, BusSRQ = 0x2000, BusREN = 0x1000, BusIFC = 0x800,
                               BusNRFD = 0x400, BusNDAC = 0x200, BusDAV = 0x100;

// ibconfig / ibask option codes.
enum Option : std::int32_t {
  IbcPAD = 0x01,
  IbcSAD = 0x02,
  IbcTMO = 0x03,
  IbcEOT = 0x04,
  IbcPPC = 0x05,
  IbcREADDR = 0x06,
  IbcAUTOPOLL = 0x07,
  IbcCICPROT = 0x08,
  IbcIRQ = 0x09,
  IbcSC = 0x0A,
  IbcSRE = 0x0B,
  IbcEOSrd = 0x0C,
  IbcEOSwrt = 0x0D,
  IbcEOScmp = 0x0E,
  IbcEOSchar = 0x0F,
  IbcPP2 = 0x10,
  IbcTIMING = 0x11,
  IbcDMA = 0x12,
  IbcReadAdjust = 0x13,
  IbcWriteAdjust = 0x14,
  IbcSendLLO = 0x17,
  IbcSPollTime = 0x18,
  IbcPPollTime = 0x19,
  IbcEndBitIsNormal = 0x1A,
  IbcUnAddr = 0x1B,
  IbcSignalNumber = 0x1C,
  IbcBlockIfLocked = 0x1D,
  IbcHSCableLength = 0x1F,
  IbcIst = 0x20,
  IbcRsv = 0x21,
  IbcLON = 0x22,
  IbaSerialNumber = 0x23,
  IbaBNA = 0x200,
};
inline constexpr int kOptionSlots = 0x24;  // codes below this are kept per descriptor

// What the driver's work costs in simulated time, in nanoseconds: every
// entry call its overhead, every byte on the bus (data or command) its
// handshake at the board's IbcTIMING (1: T1 2 us, IEEE 488.1; 2: 500 ns;
// 3: 350 ns; each plus 500 ns for the rest of the handshake), and an
// interface clear its 100 us pulse.
inline constexpr std::int64_t kCallOverheadNanos = 10000;
inline constexpr std::int64_t kInterfaceClearNanos = 100000;
inline constexpr std::int64_t byteNanos(std::int32_t timing) { return timing == 2 ? 1000 : timing == 3 ? 850 : 2500; }

// Microseconds of each ibtmo code, 0 for TNONE (no limit).
inline constexpr std::int64_t kTimeoutMicros[] = {0,       10,       30,       100,       300,       1000,
                                                  3000,    10000,    30000,    100000,    300000,    1000000,
                                                  3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
inline constexpr int kTimeoutCodes = 18;

}  // namespace orvane::gpib
