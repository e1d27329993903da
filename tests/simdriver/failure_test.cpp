// Entries whose work fails, as when no thread can start or memory runs out:
// each answers ERR with EDVR, says why in the trace and leaves the simulator
// working. The driver's exports in-process, so that the test reaches the
// library's failure points, and an operator new that fails on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "abi/driver_entries.h"
#include "abi/gpib_codes.h"
#include "simdriver/control/sim_control.h"
#include "simdriver/entries/entry_failure.h"
#include "tests/simdriver/sim_library.h"
#include "tests/simdriver/test_instrument.h"

namespace orvane::simtest::exports {
using namespace ::orvane::abi;
ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)
}  // namespace orvane::simtest::exports

namespace {
// The count of this thread's allocations still to succeed before one fails;
// -1 when none is to fail. Other threads (an operation's) never fail.
thread_local long allocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Not inlined: the compiler would see free() of what operator new returned.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvane::simtest {
namespace {
using namespace gpib;
namespace g = exports;

struct TimeCase {
  const char* name;
  bool realTime;
  friend void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.name; }
};
constexpr TimeCase kTimeCases[] = {{"Simulated", false}, {"RealTime", true}};

class FailingWork : public ::testing::TestWithParam<TimeCase> {
 protected:
  void SetUp() override {
    if (GetParam().realTime) setEnvironment("ORVANE_SIM_REALTIME", "1");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    trace = scratchPath(name + ".trace");
    setEnvironment("ORVANE_SIM_TRACE", trace);
    ud = g::ibfindA("dmm");
    ASSERT_GE(ud, 0);
    g::ibtmo(ud, T1s);  // a read left without its answer ends soon, in real time too
    expected = identity();
    ASSERT_FALSE(expected.empty());
  }
  // The multimeter's answer to *IDN?, after a device clear: a transfer a
  // failure cut short may have left part of a message.
  std::string identity() {
    EXPECT_FALSE(g::ibclr(ud) & ERR) << g::ThreadIberr();
    EXPECT_FALSE(g::ibwrt(ud, "*IDN?\n", 6) & ERR) << g::ThreadIberr();
    std::string answer(128, '\0');
    const int status = g::ibrd(ud, answer.data(), 128);
    EXPECT_EQ(status & (ERR | TIMO | END), END) << std::hex << status << " iberr " << std::dec << g::ThreadIberr();
    return answer.substr(0, static_cast<std::size_t>(std::max(g::ThreadIbcntl(), 0)));
  }
  // Nothing in progress on the meter, and its answers whole.
  void expectWorking() {
    EXPECT_EQ(g::ibwait(ud, 0) & (ERR | CMPL), CMPL) << std::hex << g::ThreadIbsta();
    EXPECT_EQ(identity(), expected);
  }
  std::string trace;
  int ud = -1;
  std::string expected;
};

TEST_P(FailingWork, AThreadThatDoesNotStart) {
  sim::failure_points::threadStart = true;
  std::string buffer(64, '#');
  const int status = g::ibrda(ud, buffer.data(), 64);
  EXPECT_EQ(status & (ERR | CMPL), ERR);
  EXPECT_EQ(g::ThreadIberr(), EDVR);
  EXPECT_EQ(g::ThreadIbcntl(), static_cast<int>(std::errc::resource_unavailable_try_again));
  EXPECT_FALSE(sim::failure_points::threadStart);
  expectWorking();
  // The next operation starts and ends as any does.
  ASSERT_FALSE(g::ibwrt(ud, "*IDN?\n", 6) & ERR);
  ASSERT_FALSE(g::ibrda(ud, buffer.data(), 64) & ERR) << g::ThreadIberr();
  EXPECT_EQ(g::ibwait(ud, CMPL) & (ERR | END | CMPL), END | CMPL) << std::hex << g::ThreadIbsta();
  EXPECT_EQ(buffer.substr(0, expected.size()), expected);
  const std::string written = readRecording(trace);
  EXPECT_NE(written.find("GPIB-32 simulator: ibrda failed: "), std::string::npos) << written;
  EXPECT_NE(written.find("(EDVR)"), std::string::npos) << written;
}

// One entry call whose allocations fail one at a time, each in its own round.
struct Failing {
  const char* name;
  bool descriptor;                                          // returns a descriptor, -1 on failure
  std::function<void(int ud, std::string& buffer)> before;  // unarmed
  std::function<int(int ud, std::string& buffer)> call;
  std::function<void(int ud, int result, bool failed)> after;  // unarmed
  bool allocates = true;                                       // some allocation of its own work can fail it
};

void nothing(int, std::string&) {}
void query(int ud, std::string&) { g::ibwrt(ud, "*IDN?\n", 6); }

const Failing kFailing[] = {
    {"ibrda", false, query, [](int ud, std::string& b) { return g::ibrda(ud, b.data(), 64); },
     [](int ud, int, bool failed) {
       if (!failed) g::ibwait(ud, CMPL);
     }},
    {"ibwrt", false, nothing, [](int ud, std::string&) { return g::ibwrt(ud, "*IDN?\n", 6); },
     [](int ud, int, bool failed) {
       char answer[128];
       if (!failed) g::ibrd(ud, answer, 128);
     }},
    {"ibrd", false, query, [](int ud, std::string& b) { return g::ibrd(ud, b.data(), 64); }, nullptr},
    {"ibwait", false,
     [](int ud, std::string& b) {
       query(ud, b);
       g::ibrda(ud, b.data(), 64);
     },
     [](int ud, std::string&) { return g::ibwait(ud, CMPL); }, [](int ud, int, bool) { g::ibstop(ud); }},
    {"ibfindA", true, nothing, [](int, std::string&) { return g::ibfindA("dmm"); },
     [](int, int found, bool) {
       if (found >= 0) g::ibonl(found, 0);
     },
     // A descriptor's state lives in the unit itself: opening one allocates
     // nothing that could fail it, and the trace's own allocations never do.
     false},
};

TEST_P(FailingWork, MemoryThatRunsOut) {
  for (const Failing& f : kFailing) {
    SCOPED_TRACE(f.name);
    int failures = 0;
    for (long n = 0; n < 1000; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      std::string buffer(64, '#');
      f.before(ud, buffer);
      allocationsBeforeFailure = n;
      const int result = f.call(ud, buffer);
      const bool reached = allocationsBeforeFailure == -1;
      allocationsBeforeFailure = -1;
      const bool failed =
          (f.descriptor ? result < 0 : (result & ERR) != 0) && g::ThreadIberr() == EDVR && g::ThreadIbcntl() == ENOMEM;
      if (f.after) f.after(ud, result, failed);
      expectWorking();
      if (!reached) break;
      if (failed) ++failures;
    }
    if (!f.allocates) continue;  // the simulator kept working whichever allocation failed
    EXPECT_GT(failures, 0) << "no allocation of " << f.name << " failed it";
    EXPECT_NE(readRecording(trace).find(std::string(f.name) + " failed: out of memory (EDVR)"), std::string::npos);
  }
}

// A control call fails the same way: a bench whose installing runs out of
// memory is answered -1, and the next one is installed whole.
TEST(FailingControl, InstallingABench) {
  const std::string path = scratchPath("InstallingABench.trace");
  setEnvironment("ORVANE_SIM_TRACE", path);
  int failures = 0;
  for (long n = 0; n < 100000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    sim::Bench bench;
    buildTestBench(bench);
    allocationsBeforeFailure = n;
    const int installed = ::simControlInstallBench(&bench);
    const bool reached = allocationsBeforeFailure == -1;
    allocationsBeforeFailure = -1;
    if (!reached) {
      EXPECT_EQ(installed, 0);
      break;
    }
    if (installed != 0) ++failures;
    sim::Bench again;
    buildTestBench(again);
    ASSERT_EQ(::simControlInstallBench(&again), 0);
    const int ud = g::ibfindA("meter");
    ASSERT_GE(ud, 0);
    EXPECT_FALSE(g::ibwrt(ud, "*IDN?\n", 6) & ERR) << g::ThreadIberr();
    char answer[64];
    EXPECT_EQ(g::ibrd(ud, answer, 64) & (ERR | END), END) << g::ThreadIberr();
    EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max(g::ThreadIbcntl(), 0))), kMeterIdentity + "\n");
    g::ibonl(ud, 0);
  }
  EXPECT_GT(failures, 0);
  EXPECT_NE(readRecording(path).find("GPIB-32 simulator: simControlInstallBench failed: out of memory"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Entries, FailingWork, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::simtest
