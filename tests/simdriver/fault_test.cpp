// The [[fault]] kinds on the simulated driver, called directly: each kind by
// its trigger forms, with the statuses a program sees (tests/support/fault_cases.h).
#include <gtest/gtest.h>

#include "tests/simdriver/sim_library.h"
#include "tests/support/fault_cases.h"

namespace orvane::simtest {
namespace {

using namespace sim::gpib;
using test_support::FaultCase;
using test_support::FaultProgram;

class DriverProgram : public FaultProgram {
 public:
  DriverProgram() : ud_(g_.ibdev(0, 9, 0, T100ms, 1, 0)) { EXPECT_GE(ud_, 0); }
  Outcome write(const std::string& message) override {
    g_.ibwrt(ud_, message.data(), static_cast<int>(message.size()));
    return {ibsta(), iberr(), ""};
  }
  Outcome read() override {
    char buffer[256] = {};
    g_.ibrd(ud_, buffer, sizeof buffer);
    return {ibsta(), iberr(), text(buffer, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0))};
  }
  Outcome waitForService() override {
    g_.ibwait(ud_, RQS | TIMO);
    return {ibsta(), iberr(), ""};
  }
  Outcome serialPoll() override {
    char status = 0;
    g_.ibrsp(ud_, &status);
    return {ibsta(), iberr(), std::string(1, status)};
  }
  void advance(std::int64_t micros) override { g_.simControlAdvance(micros); }

 private:
  SimLibrary& g_ = sim();
  int ud_;
};

class FaultKinds : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultKinds, GiveTheStatusesOfTheirFailure) {
  const std::string bench = std::string(test_support::kFaultBench) + GetParam().faults;
  char error[512] = {};
  ASSERT_EQ(sim().simControlLoadBench(bench.c_str(), "faults.toml", error, sizeof error), 0) << error;
  DriverProgram program;
  test_support::runFaultCase(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, FaultKinds, testing::ValuesIn(test_support::faultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::simtest
