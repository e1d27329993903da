// The methods when GPIB-32.DLL cannot be found: no read happened, out-values
// read 0, descriptors -1, and the load-failure status stands.
// ERR and the system's error code are stated by value, on purpose, not taken
// from the module's headers, to check its load-failure status against.
#include <gtest/gtest.h>

#include "tests/class/script_session.h"

namespace orvane::test {
namespace {

constexpr std::int32_t kErr = 0x8000;
constexpr std::int32_t kModuleNotFound = 126;

void expectLoadFailure(ScriptSession& session) {
  EXPECT_EQ(session.integerProperty("ibsta"), kErr);
  EXPECT_EQ(session.integerProperty("iberr"), 0);
  EXPECT_EQ(session.integerProperty("ibcnt"), kModuleNotFound);
  EXPECT_EQ(session.integerProperty("ibcntl"), kModuleNotFound);
  EXPECT_EQ(session.stateString(), "System error");
}

TEST(WithoutDriver, ReadsCopyNothingAndKeepTheVariable) {
  ScriptSession session;
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  // ibcnt (126) is within the count, so only the binding can tell that nothing was read.
  EXPECT_EQ(session.callInteger("ibrd", {integerWord(1), pointerWord(variable), integerWord(200)}), kErr);
  session.call("Receive", {integerWord(0), integerWord(3), pointerWord(variable), integerWord(200), integerWord(0)});
  session.call("RcvRespMsg", {integerWord(0), pointerWord(variable), integerWord(200), integerWord(0)});
  EXPECT_EQ(*variable, old);
  EXPECT_EQ(session.host.stringsMade(), 1u) << "only the script's own string";
  expectLoadFailure(session);
}

TEST(WithoutDriver, AsyncReadKeepsTheOldStringAndLetsGoOfTheNewOne) {
  ScriptSession session;
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  const std::size_t live = session.host.liveStrings();
  EXPECT_EQ(session.callInteger("ibrda", {integerWord(1), pointerWord(variable), integerWord(16)}), kErr);
  EXPECT_EQ(*variable, old) << "no driver will ever write into a new String";
  EXPECT_EQ(session.bytesOf(*variable), "old");
  EXPECT_EQ(session.host.liveStrings(), live) << "the String made for the read is released";
  expectLoadFailure(session);
}

TEST(WithoutDriver, OutValuesReadZero) {
  ScriptSession session;
  std::int32_t spr = 77, lines = 77, result = 77;
  EXPECT_EQ(session.callInteger("ibrsp", {integerWord(1), pointerWord(&spr)}), kErr);
  EXPECT_EQ(session.callInteger("iblines", {integerWord(1), pointerWord(&lines)}), kErr);
  session.call("PPoll", {integerWord(0), pointerWord(&result)});
  EXPECT_EQ(spr, 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(result, 0);
  expectLoadFailure(session);
}

TEST(WithoutDriver, OpeningGivesMinusOne) {
  ScriptSession session;
  EXPECT_EQ(session.callInteger("ibdev", {integerWord(0), integerWord(1), integerWord(0), integerWord(13),
                                          integerWord(1), integerWord(0)}),
            -1);
  EXPECT_EQ(session.callInteger("ibfind", {pointerWord(session.text("GPIB0"))}), -1);
  expectLoadFailure(session);
}

TEST(WithoutDriver, StatusMethodsReturnTheFailureStatus) {
  ScriptSession session;
  EXPECT_EQ(session.callInteger("ibclr", {integerWord(1)}), kErr);
  EXPECT_EQ(session.callInteger("ibwrt", {integerWord(1), pointerWord(session.text("abc")), integerWord(3)}), kErr);
  expectLoadFailure(session);
}

}  // namespace
}  // namespace orvane::test
