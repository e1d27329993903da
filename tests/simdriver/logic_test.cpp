// The simulation driven in-process, without the library: its entries as C++
// functions and the trace's formatting.
#include <gtest/gtest.h>

#include "simdriver/bus/bus_ops.h"
#include "abi/gpib_codes.h"
#include "simdriver/entries/entries.h"
#include "tests/simdriver/test_instrument.h"

namespace orvane::simtest {
namespace {

using namespace gpib;
namespace entries = sim::entries;

// Locks the state once for both starting the simulator and installing the bench. The instrument
// pointers in the returned TestBench are used after the bench is moved, so the move must leave the
// instruments at their addresses.
TestBench installInProcess() {
  sim::Bench bench;
  const TestBench t = buildTestBench(bench);
  sim::SimState& s = sim::simState();
  const sim::BusLock lock(s);
  sim::startSimulator(s, lock);
  sim::installBench(s, lock, std::move(bench));
  return t;
}

TEST(InProcess, EntriesRunWithoutTheLibrary) {
  const TestBench bench = installInProcess();
  const int ud = entries::ibfindA("meter");
  ASSERT_GE(ud, 0);
  EXPECT_FALSE(entries::ibwrt(ud, "*IDN?\n", 6) & ERR);
  EXPECT_EQ(bench.meter->messages.back(), "*IDN?");
  char buffer[64];
  const int status = entries::ibrd(ud, buffer, 64);
  EXPECT_TRUE(status & END);
  // Sixteen characters of identity and the newline that ends the answer.
  EXPECT_EQ(entries::ThreadIbcntl(), 17);
  EXPECT_EQ(std::string(buffer, 16), kMeterIdentity);
}

TEST(InProcess, AddressesOfTheMultiDeviceRoutines) {
  // A packed address holds the primary in its low byte and the secondary in its high byte: 0x6204
  // is primary 4, secondary 0x62.
  EXPECT_EQ(sim::unpackAddress(0x6204).pad, 4);
  EXPECT_EQ(sim::unpackAddress(0x6204).sad, 0x62);
  EXPECT_TRUE(sim::validAddress({30, 0x7E}));
  EXPECT_FALSE(sim::validAddress({31, 0}));
  EXPECT_FALSE(sim::validAddress({1, 0x7F}));
}

struct EosCase {
  bool eightBit;
  std::uint8_t configured, received;
  bool matches;
};

// A 7-bit compare ignores the top bit on both sides, so 0x8A and 0x0A match either way round. An
// 8-bit compare keeps them apart.
TEST(InProcess, EosCompareOfSevenAndEightBits) {
  const EosCase cases[] = {{false, 0x0A, 0x0A, true}, {false, 0x0A, 0x8A, true}, {false, 0x8A, 0x0A, true},
                           {true, 0x0A, 0x8A, false}, {true, 0x8A, 0x8A, true},  {false, 0x0A, 0x0B, false}};
  for (const EosCase& c : cases) {
    const sim::EosSpec eos{true, c.configured, c.eightBit};
    EXPECT_EQ(eos.matches(c.received), c.matches) << int(c.configured) << " " << int(c.received);
  }
  // With no EOS configured, even a zero byte must not count as a match.
  EXPECT_FALSE(sim::EosSpec{}.matches(0));
}

}  // namespace
}  // namespace orvane::simtest
