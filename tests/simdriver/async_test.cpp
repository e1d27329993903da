// Asynchronous transfers, their completion at ibwait(CMPL), ibstop, the
// simulated time they take, a wait that another thread's stop ends, and the
// status each thread sees of its own calls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

TEST_F(SimBusTest, AsyncReadCompletesAtIbwait) {
  const int ud = open(3);  // answers after 2 s
  write(ud, "MEAS?\n");
  std::string buffer(32, '#');
  const int started = g.ibrda(ud, buffer.data(), 32);
  EXPECT_FALSE(started & ERR) << iberr();
  EXPECT_FALSE(started & CMPL);
  const int done = g.ibwait(ud, CMPL | TIMO);
  EXPECT_TRUE(has(done, CMPL | END)) << std::hex << done;
  EXPECT_FALSE(done & (ERR | TIMO));
  EXPECT_EQ(ibcntl(), 4);
  EXPECT_EQ(buffer.substr(0, 5), "1.5\n#");
}

TEST_F(SimBusTest, OtherCallsDuringAsyncIoAreEoip) {
  const int ud = open(1, 0, TNONE);
  char buffer[8];
  g.ibrda(ud, buffer, 8);  // nothing will come: stays in progress
  write(ud, "*IDN?\n");
  EXPECT_EQ(iberr(), EOIP);
  g.ibrda(ud, buffer, 8);
  EXPECT_EQ(iberr(), EOIP);
  g.ibstop(ud);
}

TEST_F(SimBusTest, IbstopAbortsAndLeavesTheBufferAlone) {
  const int ud = open(1, 0, TNONE);
  std::string buffer(8, '#');
  g.ibrda(ud, buffer.data(), 8);
  const int stopped = g.ibstop(ud);
  EXPECT_TRUE(stopped & ERR);
  EXPECT_EQ(iberr(), EABO);
  EXPECT_TRUE(stopped & CMPL);
  EXPECT_EQ(buffer, std::string(8, '#'));
  EXPECT_FALSE(write(ud, "*IDN?\n") & ERR);  // the descriptor is free again
}

TEST_F(SimBusTest, AsyncReadTimesOutWithItsTimeLimit) {
  const int ud = open(1, 0, T100ms);
  char buffer[8];
  g.ibrda(ud, buffer, 8);
  const int done = g.ibwait(ud, CMPL | TIMO);
  EXPECT_TRUE(has(done, ERR | TIMO | CMPL)) << std::hex << done;
  EXPECT_EQ(iberr(), EABO);
}

TEST_F(SimBusTest, AsyncWriteAndCommand) {
  const int ud = open(1);
  const std::string query = "*IDN?\n";
  g.ibwrta(ud, query.data(), static_cast<int>(query.size()));
  const int done = g.ibwait(ud, CMPL);
  EXPECT_TRUE(done & CMPL);
  EXPECT_EQ(ibcntl(), 6);
  EXPECT_EQ(bench.meter->messages.back(), "*IDN?");
  const char commands[] = {static_cast<char>(UNL), static_cast<char>(TAD), static_cast<char>(LAD + 1),
                           static_cast<char>(GET)};
  g.ibcmda(0, commands, 4);
  g.ibwait(0, CMPL);
  EXPECT_EQ(ibcntl(), 4);
  EXPECT_EQ(bench.meter->triggers, 1);
}

TEST_F(SimBusTest, AsyncWriteToNobodyReportsEnolAtCompletion) {
  const int ud = open(20);
  g.ibwrta(ud, "x", 1);
  g.ibwait(ud, CMPL);
  EXPECT_EQ(ibsta() & ERR, ERR);
  EXPECT_EQ(iberr(), ENOL);
}

// Polls of ibwait(ud, 0) until the unit's operation reports CMPL.
int pollsToCompletion(SimLibrary& g, int ud) {
  int polls = 1;
  while (!(g.ibwait(ud, 0) & CMPL) && polls < 10000000) ++polls;
  return polls;
}

// What one ibwait(ud, 0) poll costs in simulated time.
std::int64_t pollCost(SimLibrary& g, int ud) {
  const std::int64_t before = g.simControlNow();
  for (int n = 0; n < 100; ++n) g.ibwait(ud, 0);
  return (g.simControlNow() - before) / 100;
}

TEST_F(SimBusTest, AsyncReadComesDueByTheBusTimeItTakes) {
  const int ud = open(1);
  ASSERT_EQ(g.simControlSetExtraDelay("meter", 20000), 0);  // a 20 ms measurement
  const std::int64_t perPoll = pollCost(g, ud);
  ASSERT_GT(perPoll, 0);
  write(ud, "*IDN?\n");
  const std::int64_t syncStart = g.simControlNow();
  EXPECT_EQ(read(ud), kMeterIdentity + "\n");
  const std::int64_t expected = (g.simControlNow() - syncStart) / perPoll;

  std::vector<int> polls;
  for (int round = 0; round < 3; ++round) {
    write(ud, "*IDN?\n");
    std::string buffer(64, '#');
    ASSERT_FALSE(g.ibrda(ud, buffer.data(), 64) & ERR) << iberr();
    polls.push_back(pollsToCompletion(g, ud));
    EXPECT_TRUE(has(ibsta(), CMPL | END)) << std::hex << ibsta();
    EXPECT_EQ(buffer.substr(0, kMeterIdentity.size() + 2), kMeterIdentity + "\n#");
  }
  EXPECT_EQ(polls[1], polls[0]);
  EXPECT_EQ(polls[2], polls[0]);
  EXPECT_NEAR(polls[0], expected, expected / 10.0 + 2) << "a synchronous read lasts " << expected << " polls";
}

TEST_F(SimBusTest, AsyncWriteComesDueByTheBusTimeItTakes) {
  const int ud = open(13);  // listen-only: takes what it is sent
  const std::int64_t perPoll = pollCost(g, ud);
  const std::string data(4000, 'x');
  const std::int64_t syncStart = g.simControlNow();
  EXPECT_FALSE(write(ud, data) & ERR) << iberr();
  const std::int64_t expected = (g.simControlNow() - syncStart) / perPoll;
  ASSERT_GT(expected, 100);

  std::vector<int> polls;
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(g.ibwrta(ud, data.data(), static_cast<int>(data.size())) & ERR) << iberr();
    polls.push_back(pollsToCompletion(g, ud));
    EXPECT_EQ(ibcntl(), 4000);
  }
  EXPECT_EQ(polls[1], polls[0]);
  EXPECT_NEAR(polls[0], expected, expected / 10.0 + 2);
}

TEST_F(SimBusTest, AnotherUnitsWaitLetsTheOperationEndOnTime) {
  // A synchronous read on another unit lets the clock jump; the operation's
  // end is at its own moment, not at the end of that jump.
  const int meter = open(1);
  const int slow = open(3);  // answers after 2 s
  ASSERT_EQ(g.simControlSetExtraDelay("meter", 20000), 0);
  write(meter, "*IDN?\n");
  std::string buffer(64, '#');
  g.ibrda(meter, buffer.data(), 64);
  write(slow, "MEAS?\n");
  const std::int64_t start = g.simControlNow();
  EXPECT_EQ(read(slow), "1.5\n");
  EXPECT_GE(g.simControlNow() - start, 2000000);
  EXPECT_TRUE(has(g.ibwait(meter, 0), CMPL | END)) << std::hex << ibsta();
  EXPECT_EQ(buffer.substr(0, kMeterIdentity.size() + 1), kMeterIdentity + "\n");
}

TEST_F(SimBusTest, EachThreadSeesItsOwnStatus) {
  const int good = open(1);
  const int bad = open(20);
  const int mine = ibsta();
  struct Seen {
    int sta = 0, err = -1, cnt = -1;
  };
  Seen a, b;
  std::thread first([&] {
    write(bad, "*IDN?\n");
    a = {g.ThreadIbsta(), g.ThreadIberr(), g.ThreadIbcntl()};
  });
  first.join();
  std::thread second([&] {
    write(good, "*IDN?\n");
    b = {g.ThreadIbsta(), g.ThreadIberr(), g.ThreadIbcnt()};
  });
  second.join();
  EXPECT_TRUE(a.sta & ERR);
  EXPECT_EQ(a.err, ENOL);
  EXPECT_EQ(a.cnt, 0);
  EXPECT_FALSE(b.sta & ERR);
  EXPECT_EQ(b.cnt, 6);
  // The process-wide variables hold the last call of any thread; this thread made none.
  EXPECT_EQ(ibsta(), b.sta);
  EXPECT_EQ(*g.user_ibcnt, 6);
  EXPECT_EQ(g.ThreadIbsta(), mine);
}

// One thread waits for an ibrda while another stops it (ibstop, or ibonl 0)
// at a random moment: the wait ends, with the result or with EABO as a
// stopped operation's wait does, and a stopped read leaves the buffer alone.
struct StopCase {
  const char* name;
  bool realTime;
  bool closes;  // ibonl(ud, 0) in place of ibstop(ud)
  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class WaitAndStop : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    if (GetParam().realTime) setEnvironment("ORVANE_SIM_REALTIME", "1");
    bench = installTestBench();
  }
  TestBench bench{};
};

struct Seen {
  int sta = 0, err = 0, cnt = 0;
};

// Waits for a thread's outcome; a thread that never returns fails the test
// here rather than hanging it.
Seen outcome(std::future<Seen>& f, const char* who) {
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s never returned\n", who);
    std::fflush(stderr);
    std::_Exit(3);
  }
  return f.get();
}

TEST_P(WaitAndStop, TheWaitEndsWithTheResultOrTheStop) {
  const StopCase& c = GetParam();
  SimLibrary& g = sim();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string answer = kMeterIdentity + "\n";
  int completed = 0, stopped = 0;
  for (int round = 0; round < 200; ++round) {
    const bool answered = random() % 2 == 0;  // else nothing ends the read but the stop
    const int ud = g.ibdev(0, 1, 0, answered ? T1s : TNONE, 1, 0);
    ASSERT_GE(ud, 0);
    g.ibclr(ud);
    g.simControlSetExtraDelay("meter", static_cast<std::int64_t>(random() % 2000));
    if (answered) g.ibwrt(ud, "*IDN?\n", 6);
    std::string buffer(64, '#');
    ASSERT_FALSE(g.ibrda(ud, buffer.data(), 64) & ERR) << iberr();
    const int mask = random() % 2 == 0 ? CMPL : (CMPL | TIMO);
    const auto pause = std::chrono::microseconds(random() % 3000);
    SCOPED_TRACE("round " + std::to_string(round) + (answered ? ", answered" : ", unanswered") + ", mask " +
                 std::to_string(mask) + ", stop after " + std::to_string(pause.count()) + " us");

    std::promise<Seen> waited, stopping;
    std::future<Seen> waitedResult = waited.get_future(), stopResult = stopping.get_future();
    std::thread waiter([&] {
      const int sta = g.ibwait(ud, mask);
      waited.set_value({sta, g.ThreadIberr(), g.ThreadIbcntl()});
    });
    std::thread stopper([&] {
      std::this_thread::sleep_for(pause);
      const int sta = c.closes ? g.ibonl(ud, 0) : g.ibstop(ud);
      stopping.set_value({sta, g.ThreadIberr(), g.ThreadIbcntl()});
    });
    const Seen stop = outcome(stopResult, "the stopping call");
    const Seen wait = outcome(waitedResult, "the wait");
    waiter.join();
    stopper.join();

    const bool gotData = !(wait.sta & ERR) && (wait.sta & END);
    if (gotData) {
      ++completed;
      EXPECT_TRUE(answered);
      EXPECT_EQ(wait.cnt, static_cast<int>(answer.size()));
      EXPECT_EQ(buffer.substr(0, answer.size() + 1), answer + "#");
      EXPECT_FALSE((stop.sta & ERR) && stop.err == EABO) << "stopped an operation already reported";
    } else {
      EXPECT_EQ(buffer, std::string(64, '#'));
      if (wait.sta & ERR) {
        // Stopped (EABO, with CMPL: nothing runs any more), or waited for on a descriptor already closed.
        if (wait.err == EABO) {
          ++stopped;
          if (!(wait.sta & CMPL)) {
            EXPECT_FALSE(c.realTime) << "only simulated time knows a read nothing can end";
          } else if (!c.closes) {  // ibstop reports the stop; ibonl 0 reports the closing
            EXPECT_TRUE((stop.sta & ERR) && stop.err == EABO) << std::hex << stop.sta;
          }
        } else {
          EXPECT_TRUE(c.closes && wait.err == EDVR) << "iberr " << wait.err;
        }
      } else {
        EXPECT_TRUE(wait.sta & CMPL) << std::hex << wait.sta;  // began after the stop: nothing to wait for
      }
    }
    if (!c.closes) {
      EXPECT_FALSE(g.ibwait(ud, 0) & ERR);  // the descriptor is free again
      g.ibonl(ud, 0);
    }
  }
  RecordProperty("completed", completed);
  RecordProperty("stopped", stopped);
}

constexpr StopCase kStopCases[] = {
    {"IbstopSimulated", false, false},
    {"IbonlSimulated", false, true},
    {"IbstopRealTime", true, false},
    {"IbonlRealTime", true, true},
};

INSTANTIATE_TEST_SUITE_P(Threads, WaitAndStop, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An operation stopped (ibstop, ibonl) or ended with its board taken offline
// is gone: the next query's answer goes to the next read, and nothing ends
// late. On the default bench's multimeter, whose clock moves with the bus's.
struct GoneCase {
  const char* name;
  bool realTime;
  enum class How { Ibstop, IbonlOne, IbonlZero, BoardOffline, CloseOnOfflineBoard } how;
  friend void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }
};

class StoppedOperation : public ::testing::TestWithParam<GoneCase> {
 protected:
  void SetUp() override {
    if (GetParam().realTime) setEnvironment("ORVANE_SIM_REALTIME", "1");
  }
  // The meter's answer to *IDN?, and the simulated time the read took.
  std::string identity(int ud, std::int64_t* took = nullptr) {
    EXPECT_FALSE(g.ibwrt(ud, "*IDN?\n", 6) & ERR) << iberr();
    std::string answer(128, '\0');
    const std::int64_t start = g.simControlNow();
    const int status = g.ibrd(ud, answer.data(), 128);
    if (took != nullptr) *took = g.simControlNow() - start;
    EXPECT_EQ(status & (ERR | TIMO | END), END) << std::hex << status << " iberr " << std::dec << iberr();
    return answer.substr(0, static_cast<std::size_t>(std::max(ibcntl(), 0)));
  }
  SimLibrary& g = sim();
};

TEST_P(StoppedOperation, LeavesNothingBehind) {
  using How = GoneCase::How;
  const GoneCase& c = GetParam();
  int ud = g.ibfindA("dmm");
  ASSERT_GE(ud, 0) << iberr();
  const std::string expected = identity(ud);
  ASSERT_FALSE(expected.empty());
  std::string buffer(64, '#');
  ASSERT_FALSE(g.ibrda(ud, buffer.data(), 64) & ERR) << iberr();  // nothing to say: stays in progress
  switch (c.how) {
    case How::Ibstop: {
      const int stopped = g.ibstop(ud);
      EXPECT_EQ(stopped & (ERR | CMPL), ERR | CMPL) << std::hex << stopped;
      EXPECT_EQ(iberr(), EABO);
      EXPECT_TRUE(g.ibwait(ud, CMPL) & CMPL) << std::hex << ibsta();
      EXPECT_FALSE(ibsta() & (ERR | TIMO)) << std::hex << ibsta();
      break;
    }
    case How::IbonlOne: EXPECT_FALSE(g.ibonl(ud, 1) & ERR) << iberr(); break;
    case How::IbonlZero:
      EXPECT_FALSE(g.ibonl(ud, 0) & ERR) << iberr();
      ud = g.ibfindA("dmm");
      ASSERT_GE(ud, 0) << iberr();
      break;
    case How::BoardOffline:
      EXPECT_FALSE(g.ibonl(0, 0) & ERR) << iberr();
      EXPECT_FALSE(g.ibonl(0, 1) & ERR) << iberr();
      EXPECT_EQ(g.ibwait(ud, 0) & (ERR | CMPL), CMPL) << "the operation ended with its board: " << std::hex << ibsta();
      break;
    case How::CloseOnOfflineBoard:
      EXPECT_FALSE(g.ibonl(0, 0) & ERR) << iberr();
      EXPECT_FALSE(g.ibonl(ud, 0) & ERR) << "closing always closes: " << iberr();
      EXPECT_FALSE(g.ibonl(0, 1) & ERR) << iberr();
      EXPECT_TRUE(g.ibwait(ud, 0) & ERR);
      EXPECT_EQ(iberr(), EDVR) << "closed";
      ud = g.ibfindA("dmm");
      ASSERT_GE(ud, 0) << iberr();
      break;
  }
  std::int64_t took = 0;
  EXPECT_EQ(identity(ud, &took), expected);
  if (!c.realTime) { EXPECT_LT(took, 1000000) << "the read waited"; }
  EXPECT_EQ(g.ibwait(ud, 0) & (ERR | CMPL), CMPL) << std::hex << ibsta();
  EXPECT_EQ(identity(ud), expected);
  EXPECT_EQ(buffer, std::string(64, '#')) << "a stopped read's buffer is left alone";
}

constexpr GoneCase kGoneCases[] = {
    {"IbstopSimulated", false, GoneCase::How::Ibstop},
    {"IbstopRealTime", true, GoneCase::How::Ibstop},
    {"IbonlOneSimulated", false, GoneCase::How::IbonlOne},
    {"IbonlOneRealTime", true, GoneCase::How::IbonlOne},
    {"IbonlZeroSimulated", false, GoneCase::How::IbonlZero},
    {"IbonlZeroRealTime", true, GoneCase::How::IbonlZero},
    {"BoardOfflineSimulated", false, GoneCase::How::BoardOffline},
    {"BoardOfflineRealTime", true, GoneCase::How::BoardOffline},
    {"CloseOnOfflineBoardSimulated", false, GoneCase::How::CloseOnOfflineBoard},
    {"CloseOnOfflineBoardRealTime", true, GoneCase::How::CloseOnOfflineBoard},
};

INSTANTIATE_TEST_SUITE_P(Async, StoppedOperation, ::testing::ValuesIn(kGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::simtest
