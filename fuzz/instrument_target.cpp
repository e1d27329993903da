// Bytes written to a simulated instrument of the default bench and read
// back over the bus: SCPI-like words, '#' blocks with false lengths,
// embedded NULs, EOS and EOT changes, clears, triggers and serial polls,
// with time passing in between. Every read stays within its count and
// leaves the rest of its buffer alone; after a device clear nothing is left
// to read.
#include <cstring>
#include <string>
#include <vector>

#include "abi/gpib_codes.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/sim_session.h"

namespace {

using namespace orvane;
using fuzz::FuzzInput;
namespace entries = sim::entries;

constexpr const char* kTarget = "instrument";
constexpr const char* kInstruments[] = {"dmm", "psu", "scope", "counter"};
// Message units the default bench's instruments know, for the fuzzer to recombine.
constexpr const char* kUnits[] = {"*IDN?",       "*RST",
                                  "*CLS",        "*ESE 1",
                                  "*ESR?",       "*SRE 32",
                                  "*STB?",       "*OPC",
                                  "*OPC?",       "*WAI",
                                  "*TRG",        "*TST?",
                                  "SYST:ERR?",   "MEAS:VOLT:DC?",
                                  "FETC?",       "READ?",
                                  "VOLT 12.5",   "VOLT?",
                                  "CURR 1.25",   "OUTP ON",
                                  "OUTP?",       "CURV?",
                                  "CURV #13abc", "CURV #9999999999",
                                  "CURV #0",     "#",
                                  "FREQ?",       "ECHO? \"a;b\"",
                                  ";",           "\n",
                                  "\r",          "INIT",
                                  "INIT;*WAI",   "VOLT 1500mV",
                                  "CURR 250 MA", "VOLT 2 QV",
                                  "OUTP 0.4",    "VOLT:DC:RANG 100",
                                  "RANG?",       ":RANG 1"};

void read(int ud, std::size_t count, bool& cleared) {
  constexpr std::size_t kGuard = 8;
  std::vector<char> buffer(count + kGuard, '\x5A');
  const int status = entries::ibrd(ud, buffer.data(), static_cast<int>(count));
  const int got = entries::ThreadIbcntl();
  if (got < 0 || static_cast<std::size_t>(got) > count) fuzz::fault(kTarget, "a read counted beyond its count");
  for (std::size_t i = count; i < buffer.size(); ++i)
    if (buffer[i] != '\x5A') fuzz::fault(kTarget, "a read wrote past its count");
  if ((status & gpib::END) && (status & gpib::ERR)) fuzz::fault(kTarget, "a read with both END and ERR");
  if (cleared && got != 0) fuzz::fault(kTarget, "bytes to read right after a device clear");
  cleared = false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::useSimulatedTime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  fuzz::SimSession session;
  const int ud = entries::ibfindA(kInstruments[in.below(std::size(kInstruments))]);
  if (ud < 0) fuzz::fault(kTarget, "an instrument of the default bench is missing");
  entries::ibtmo(ud, 11);  // 1 s: a read that waits costs simulated time only
  bool cleared = false;
  for (int steps = 0; !in.empty() && steps < 256; ++steps) {
    switch (in.byte() % 12) {
      case 0:
      case 1: {
        const std::string bytes = in.bytes(256);
        entries::ibwrt(ud, bytes.data(), static_cast<int>(bytes.size()));
        cleared = false;
        break;
      }
      case 2: {
        std::string message;
        for (int n = in.byte() % 4; n >= 0; --n) message += std::string(kUnits[in.below(std::size(kUnits))]) + ";";
        message.back() = '\n';
        entries::ibwrt(ud, message.data(), static_cast<int>(message.size()));
        cleared = false;
        break;
      }
      case 3:
      case 4: read(ud, in.below(600), cleared); break;
      case 5: entries::ibeos(ud, (in.byte() & 0x1C) << 8 | in.byte()); break;  // REOS, XEOS, BIN and the byte
      case 6: entries::ibeot(ud, in.flag()); break;
      case 7:
        entries::ibclr(ud);
        cleared = !(entries::ThreadIbsta() & gpib::ERR);
        break;
      case 8:
        entries::ibtrg(ud);
        cleared = false;
        break;
      case 9: {
        char statusByte = 0;
        entries::ibrsp(ud, &statusByte);
        break;
      }
      case 10:
        simControlAdvance(static_cast<std::int64_t>(in.byte()) * 10000);
        cleared = false;
        break;
      default: entries::ibtmo(ud, in.byte() % 18); break;
    }
  }
  return 0;
}
