// Invariants of the simulator broken on purpose, one per case: each stops the
// program with the place and the condition of its check.
#include <gtest/gtest.h>

#include <functional>

#include "abi/gpib_codes.h"
#include "simdriver/bus/bus_ops.h"
#include "simdriver/bus/bus_state.h"
#include "simdriver/entries/call.h"

#if !ORVANE_CHECK_INVARIANTS
#error "built only where invariants are checked"
#endif

namespace orvane::sim {
namespace {

// Runs each table entry as a death test of its own. The name labels the case, breakIt runs in a
// child process, and message is matched against what that child writes to standard error, so the
// damage done to the simulator's state ends with the child.
struct BrokenInvariant {
  const char* name;
  std::function<void()> breakIt;
  const char* message;  // a regular expression of what the check prints
};

void PrintTo(const BrokenInvariant& c, std::ostream* out) { *out << c.name; }

// Each message quotes its condition word for word, so rewording a check means changing it here
// too; the line number is left open.
const BrokenInvariant kBrokenInvariants[] = {
    {"WaitWithoutTheBusLock",
     [] {
       SimState& s = simState();
       BusLock lock(s);
       // The lock object lives on but no longer holds the mutex.
       lock.waitable().unlock();
       runDueOperations(s, lock);
     },
     "bus_ops\\.cpp:[0-9]+: invariant broken: lock\\.holds\\(s\\)"},
    {"StartWithAnotherStatesLock",
     [] {
       // This lock is held, but on another state, so the check must compare states as well.
       SimState other;
       BusLock lock(other);
       startSimulator(simState(), lock);
     },
     "bus_state\\.cpp:[0-9]+: invariant broken: lock\\.holds\\(s\\)"},
    {"OptionCodeBeyondTheSlots", [] { (void)Unit{}.option(gpib::kOptionSlots); },
     "bus_state\\.h:[0-9]+: invariant broken: code >= 0 && code < gpib::kOptionSlots"},
    {"TimeLimitCodeBeyondTheTable", [] { (void)timeoutMicros(gpib::kTimeoutCodes); },
     "call\\.h:[0-9]+: invariant broken: code >= 0 && code < gpib::kTimeoutCodes"},
    {"BoardBeyondTheBoards",
     [] {
       // kBoardCount is the first index past the end.
       SimState& s = simState();
       (void)boardOf(s, kBoardCount);
     },
     "call\\.h:[0-9]+: invariant broken: board >= 0 && board < kBoardCount"},
};

class BrokenInvariantDeathTest : public testing::TestWithParam<BrokenInvariant> {};

TEST_P(BrokenInvariantDeathTest, StopsTheProgramNamingTheCheck) {
  // Starts the child by running the test program afresh, which avoids forking while other threads
  // may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(GetParam().breakIt(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Simulator, BrokenInvariantDeathTest, testing::ValuesIn(kBrokenInvariants),
                         [](const testing::TestParamInfo<BrokenInvariant>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::sim
