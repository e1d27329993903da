// A fresh simulated bus with the test instruments, reached through the
// library's exports (each test case runs in a process of its own).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "abi/gpib_codes.h"
#include "tests/simdriver/sim_library.h"
#include "tests/simdriver/test_instrument.h"

namespace orvane::simtest {

class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override { bench = installTestBench(); }

  int open(int pad, int sad = 0, int tmo = gpib::T10s, int eot = 1, int eos = 0) {
    const int ud = g.ibdev(0, pad, sad, tmo, eot, eos);
    EXPECT_GE(ud, 0) << "ibdev " << pad;
    return ud;
  }
  int write(int ud, const std::string& data) { return g.ibwrt(ud, data.data(), static_cast<int>(data.size())); }
  // Reads up to `count` bytes; the status is in ibsta() after.
  std::string read(int ud, int count = 256) {
    std::string buffer(static_cast<std::size_t>(count), '\0');
    g.ibrd(ud, buffer.data(), count);
    return buffer.substr(0, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
  }
  static bool has(int status, int bits) { return (status & bits) == bits; }

  SimLibrary& g = sim();
  TestBench bench{};
};

}  // namespace orvane::simtest
