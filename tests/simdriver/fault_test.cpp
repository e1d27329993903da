// The [[fault]] kinds on the simulated driver, called directly: each kind by
// its trigger forms, with the statuses a program sees (tests/support/fault_cases.h).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/simdriver/sim_library.h"
#include "tests/support/fault_cases.h"

namespace orvane::simtest {
namespace {

using namespace gpib;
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

// With the fault file `text` named in ORVANE_SIM_FAULTS, the meter of the
// default bench is asked *IDN?: the status of the read, and the trace.
struct IdnRun {
  std::int32_t ibsta;
  std::int32_t iberr;
  std::string faults;  // the fault file's path
  std::string trace;
};
IdnRun askForIdentity(const std::string& name, const std::string& text) {
  IdnRun run{0, 0, scratchPath(name + ".toml"), ""};
  const std::string trace = scratchPath(name + "-trace.jsonl");
  std::ofstream(run.faults) << text;
  setEnvironment("ORVANE_SIM_FAULTS", run.faults);
  setEnvironment("ORVANE_SIM_TRACE", trace);
  SimLibrary& g = sim();
  const int ud = g.ibdev(0, 22, 0, T100ms, 1, 0);
  g.ibwrt(ud, "*IDN?\n", 6);
  char buffer[64];
  run.ibsta = g.ibrd(ud, buffer, sizeof buffer);
  run.iberr = iberr();
  run.trace = readRecording(trace);
  return run;
}

// Over the default bench: the meter's *IDN? is never answered, and the
// trace holds the note at the call it changes.
TEST(FaultFileOfTheEnvironment, AppliesOverTheDefaultBench) {
  const IdnRun run = askForIdentity(
      "idn-faults", "# the meter\n[[fault]]\ninstrument = \"dmm\"\nkind = \"no_response\"\non = \"*IDN?\"\n");
  EXPECT_EQ(run.ibsta & (ERR | TIMO), ERR | TIMO);
  EXPECT_EQ(run.iberr, EABO);
  const std::string note = "\"note\":\"fault " + run.faults + ":2: no_response dmm: no answer to *IDN? (match 1)\"}\n";
  const std::size_t noted = run.trace.find(note);
  ASSERT_NE(noted, std::string::npos) << run.trace;
  // Before the record of the write it came in, after the ibdev.
  EXPECT_LT(run.trace.find("\"entry\":\"ibdev\""), noted);
  EXPECT_NE(run.trace.find("\"entry\":\"ibwrt\"", noted), std::string::npos);
  EXPECT_EQ(run.trace.find("\"entry\":\"ibwrt\""), run.trace.find("\"entry\":\"ibwrt\"", noted));
}

TEST(FaultFileOfTheEnvironment, WithAFaultIsReportedAndNoneOfItApplies) {
  const IdnRun run = askForIdentity("bad-faults",
                                    "[[fault]]\ninstrument = \"dmm\"\nkind = \"no_response\"\non = \"*IDN?\"\n"
                                    "[[fault]]\ninstrument = \"dmm\"\nkind = \"melt\"\nat = \"1s\"\n");
  EXPECT_EQ(run.ibsta & (ERR | END), END);
  EXPECT_NE(run.trace.find("fault file error: " + run.faults + ":7: kind 'melt' is unknown"), std::string::npos)
      << run.trace;
  EXPECT_NE(run.trace.find("none of its faults applies"), std::string::npos);
}

}  // namespace
}  // namespace orvane::simtest
