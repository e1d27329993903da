// Every host string the module makes is handed on or released exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

TEST(HostStrings, EachMadeStringIsHandedOnOrReleasedExactlyOnce) {
  ScriptSession session;
  host::HostRuntime& host = session.host;
  FakeDriverControl& fake = fake::fakeDriver();
  abi::HostString* variable = session.stringVariable("first");
  const abi::HostString first = *variable;
  auto reads = [&](const char* bytes, std::int32_t count) {
    fake.next = {};
    fake.next.ibcntl = count;
    std::memcpy(fake.next.outBytes, bytes, std::strlen(bytes));
    fake.next.outLength = static_cast<std::int32_t>(std::strlen(bytes));
  };

  reads("abc", 3);
  session.callInteger("ibrd", {integerWord(1), pointerWord(variable), integerWord(10)});
  const abi::HostString second = *variable;
  reads("", 0);
  session.call("Receive", {integerWord(0), integerWord(2), pointerWord(variable), integerWord(10), integerWord(0)});
  EXPECT_EQ(*variable, second) << "nothing read, nothing made";
  reads("xy", 2);
  session.callInteger("ibrda", {integerWord(1), pointerWord(variable), integerWord(8)});
  const abi::HostString third = *variable;
  // A getter's string passes to the host, which releases it when done.
  const auto state = reinterpret_cast<abi::HostString>(session.property("StateString"));
  EXPECT_EQ(host.referenceCount(state), 1);
  host.release(state);
  reads("pq", 2);
  session.call("RcvRespMsg", {integerWord(0), pointerWord(variable), integerWord(4), integerWord(0)});

  // The script holds one string in its variable and one value it passed; nothing else lives.
  session.text("held by the script");
  EXPECT_EQ(host.liveStrings(), 2u);
  EXPECT_EQ(host.referenceCount(*variable), 1);
  EXPECT_EQ(host.invalidReleases(), 0u);
  // In order, not by address: a freed string's memory may serve a later one.
  EXPECT_EQ(host.unlockLog(), (std::vector<abi::HostString>{first, second, state, third}));
}

}  // namespace
}  // namespace orvane::test
