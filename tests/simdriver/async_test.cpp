// Asynchronous transfers, their completion at ibwait(CMPL), ibstop, and the
// status each thread sees of its own calls.
#include <thread>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {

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

}  // namespace
}  // namespace orvane::simtest
