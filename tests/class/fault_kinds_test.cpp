// The [[fault]] kinds through the module, as a script calls it, on the
// simulated driver: the same table as the driver's own test, with the
// statuses the class's properties report.
#include <gtest/gtest.h>

#include "abi/driver_entries.h"
#include "platform/library_loader.h"
#include "tests/class/script_session.h"
#include "tests/support/fault_cases.h"

namespace orvane::test {
namespace {

using test_support::FaultCase;
using test_support::FaultProgram;

// The simulated driver's control calls, from the library the module loads by name.
struct SimControls {
  // Loading by the same name as the module is what makes these controls act on the driver the
  // module calls. If the library is not found, both pointers stay null and the test reports it,
  // since a constructor can't use the fatal assertions.
  SimControls() : library(platform::loadSystemLibrary(abi::kDriverLibraryName)) {
    if (library == nullptr) return;
    loadBench = reinterpret_cast<LoadBench>(platform::findExport(library, "simControlLoadBench"));
    advance = reinterpret_cast<Advance>(platform::findExport(library, "simControlAdvance"));
  }
  using LoadBench = std::int32_t(ORVANE_DRIVER_CALL*)(const char*, const char*, char*, std::int32_t);
  using Advance = void(ORVANE_DRIVER_CALL*)(std::int64_t);
  platform::LibraryHandle library;
  LoadBench loadBench = nullptr;
  Advance advance = nullptr;
};

class ModuleProgram : public FaultProgram {
 public:
  // Opens the device through the module itself, at address 9 with a 100 ms timeout, so the bench
  // must already be loaded. A failed open gives a negative descriptor.
  ModuleProgram(ScriptSession& session, SimControls& controls) : session_(session), controls_(controls) {
    ud_ = session_.callInteger("ibdev", {integerWord(0), integerWord(9), integerWord(0), integerWord(gpib::T100ms),
                                         integerWord(1), integerWord(0)});
    EXPECT_GE(ud_, 0);
  }
  Outcome write(const std::string& message) override {
    // The count is the full message size, so zero bytes inside the message are sent too.
    session_.call("ibwrt", {integerWord(ud_), pointerWord(session_.text(message)),
                            integerWord(static_cast<std::int32_t>(message.size()))});
    return status("");
  }
  Outcome read() override {
    // A fresh variable without a value, so any bytes returned come from this read.
    abi::HostString* variable = session_.stringVariable(std::nullopt);
    session_.call("ibrd", {integerWord(ud_), pointerWord(variable), integerWord(256)});
    return status(session_.bytesOf(*variable));
  }
  Outcome waitForService() override {
    // 2048 + 16384 = 18432. Including TIMO lets the wait end when the device never requests
    // service.
    const std::int32_t mask = gpib::RQS | gpib::TIMO;
    session_.call("ibwait", {integerWord(ud_), integerWord(mask)});
    return status("");
  }
  Outcome serialPoll() override {
    std::int32_t spr = 0;
    session_.call("ibrsp", {integerWord(ud_), pointerWord(&spr)});
    // The poll byte arrives widened with its sign; the cast takes back the low byte, so -63
    // becomes 0xC1 again.
    return status(std::string(1, static_cast<char>(spr)));
  }
  void advance(std::int64_t micros) override { controls_.advance(micros); }

 private:
  // Must follow its call directly, because the next call through the module replaces these
  // properties.
  Outcome status(std::string bytes) {
    return {session_.integerProperty("ibsta"), session_.integerProperty("iberr"), std::move(bytes)};
  }
  ScriptSession& session_;
  SimControls& controls_;
  std::int32_t ud_ = -1;
};

class FaultKindsThroughTheModule : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultKindsThroughTheModule, GiveTheStatusesOfTheirFailure) {
  ScriptSession session;
  SimControls controls;
  ASSERT_NE(controls.loadBench, nullptr) << "the simulated " << abi::kDriverLibraryName << " is not on the search path";
  ASSERT_NE(controls.advance, nullptr);
  // The case's faults are appended to the shared bench text.
  const std::string bench = std::string(test_support::kFaultBench) + GetParam().faults;
  char error[512] = {};
  // Comes before ModuleProgram, whose constructor opens a device on this bench.
  ASSERT_EQ(controls.loadBench(bench.c_str(), "faults.toml", error, sizeof error), 0) << error;
  ModuleProgram program(session, controls);
  test_support::runFaultCase(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, FaultKindsThroughTheModule, testing::ValuesIn(test_support::faultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::test
