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

// A reading the program never received is the one it gets when it asks
// again, however it recovers: a sequence, a random reading and a dialogue's
// sequence each stay in step with what the program read.
struct LostAnswer {
  const char* name;
  const char* fault;  // the [[fault]] keys past instrument and on
  bool clearFirst;    // recovers with ibclr before asking again (else asks again at once: -410)
};

class LostAnswers : public testing::TestWithParam<LostAnswer> {};

TEST_P(LostAnswers, AreAnsweredAgainWhenAskedAgain) {
  const std::string bench =
      "[[instrument]]\nname = \"m\"\nprimary_address = 9\n"
      "[[instrument.reading]]\nquery = \"FETC?\"\nsequence = [1, 2, 3, 4]\n"
      "[[instrument.reading]]\nquery = \"RAND?\"\nrange = [0, 1]\nformat = \"%.9f\"\n"
      "[[instrument.dialogue]]\nmessage = \"NEXT?\"\nsequence = [\"a\", \"b\", \"c\"]\n";
  std::string faults;
  for (const char* query : {"FETC?", "RAND?", "NEXT?"})
    faults += std::string("[[fault]]\ninstrument = \"m\"\non = \"") + query + "\"\noccurrence = 2\n" +
              GetParam().fault + "\n";
  char error[512] = {};
  ASSERT_EQ(sim().simControlLoadBench((bench + faults).c_str(), "lost.toml", error, sizeof error), 0) << error;
  DriverProgram program;
  SimLibrary& g = sim();
  for (const char* query : {"FETC?", "RAND?", "NEXT?"}) {
    const std::string message = std::string(query) + "\n";
    std::vector<std::string> received;
    while (received.size() < 3) {
      program.write(message);
      const FaultProgram::Outcome read = program.read();
      if (read.ibsta & ERR) {
        EXPECT_EQ(read.ibsta & TIMO, TIMO) << query;
        if (GetParam().clearFirst) g.ibclr(g.ibdev(0, 9, 0, T100ms, 1, 0));
        continue;
      }
      received.push_back(read.bytes);
    }
    SCOPED_TRACE(query);
    if (std::string(query) == "FETC?") { EXPECT_EQ(received, (std::vector<std::string>{"1\n", "2\n", "3\n"})); }
    if (std::string(query) == "NEXT?") { EXPECT_EQ(received, (std::vector<std::string>{"a\n", "b\n", "c\n"})); }
    if (std::string(query) == "RAND?") {
      // The same numbers as a run without the fault: the bench's seed, one number a reading.
      char plain[512] = {};
      ASSERT_EQ(sim().simControlLoadBench(bench.c_str(), "plain.toml", plain, sizeof plain), 0) << plain;
      DriverProgram unfaulted;
      for (const std::string& got : received) {
        unfaulted.write(message);
        EXPECT_EQ(unfaulted.read().bytes, got);
      }
      ASSERT_EQ(sim().simControlLoadBench((bench + faults).c_str(), "lost.toml", error, sizeof error), 0);
    }
  }
}

const LostAnswer lostAnswers[] = {
    {"NoResponseThenClear", "kind = \"no_response\"", true},
    {"NoResponseThenAgain", "kind = \"no_response\"", false},
    {"SlowThenClear", "kind = \"slow\"\ndelay = \"1s\"", true},
    {"SlowThenAgain", "kind = \"slow\"\ndelay = \"1s\"", false},
};
INSTANTIATE_TEST_SUITE_P(Recoveries, LostAnswers, testing::ValuesIn(lostAnswers),
                         [](const testing::TestParamInfo<LostAnswer>& info) { return std::string(info.param.name); });

// At the end of a run every fault that never took effect is named, and noted
// in the trace once.
TEST(DormantFaults, AreNamedAtTheEndOfTheRun) {
  const std::string trace = scratchPath("dormant-trace.jsonl");
  setEnvironment("ORVANE_SIM_TRACE", trace);
  const std::string bench =
      "[[instrument]]\nname = \"dmm\"\nprimary_address = 9\n"                             // 1-3
      "[[fault]]\ninstrument = \"dmm\"\nkind = \"no_response\"\non = \"*IDN?\"\n"         // 4-7: takes effect
      "[[fault]]\ninstrument = \"dmm\"\nkind = \"no_response\"\non = \"MEAS?\"\n"         // 8-11
      "[[fault]]\ninstrument = \"dmm\"\nkind = \"error\"\ncode = -200\non = \"*IDN?\"\n"  // 12-17
      "occurrence = 3\n"
      "[[fault]]\ninstrument = \"dmm\"\nkind = \"power_off\"\nat = \"3600s\"\n";  // 18-21
  char error[512] = {};
  ASSERT_EQ(sim().simControlLoadBench(bench.c_str(), "dormant.toml", error, sizeof error), 0) << error;
  DriverProgram program;
  program.write("*IDN?\n");
  program.write("*IDN?\n");
  SimLibrary& g = sim();
  const std::int32_t length = g.simControlDormantFaults(nullptr, 0);
  std::string notes(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(g.simControlDormantFaults(notes.data(), length + 1), length);
  notes.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(notes.substr(0, notes.find("the run ended at ")),
            "fault dormant.toml:8: no_response dmm: never took effect: no unit matched MEAS?\n"
            "fault dormant.toml:12: error dmm: never took effect: *IDN? matched 2 times, not 3\n"
            "fault dormant.toml:18: power_off dmm: never took effect: ");
  EXPECT_NE(notes.find(", before 3600s\n"), std::string::npos) << notes;
  g.simControlDormantFaults(notes.data(), length + 1);
  const std::string recorded = readRecording(trace);
  const std::string once = "never took effect: no unit matched MEAS?";
  ASSERT_NE(recorded.find(once), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find(once, recorded.find(once) + 1), std::string::npos) << recorded;
}

}  // namespace
}  // namespace orvane::simtest
