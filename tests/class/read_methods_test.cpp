// The methods that read into a BYREF String: ibrd, Receive and RcvRespMsg
// (heap buffer, one copy of the bytes read) and ibrda (the driver writes into
// the new string's own text area).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/driver_status.h"
#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

constexpr std::int32_t kErr = 0x8000, kTimo = 0x4000, kEnd = 0x2000, kCmpl = 0x0100;

struct ReadMethod {
  const char* name;
  bool returnsIbsta;
  std::size_t countAt;  // the count's position among the driver's arguments
  // The arguments for a read into `variable` of `count` bytes.
  std::vector<abi::Word> (*arguments)(abi::HostString* variable, std::int32_t count);
};

void PrintTo(const ReadMethod& m, std::ostream* os) { *os << m.name; }

const ReadMethod kReadMethods[] = {
    {"ibrd", true, 2,
     [](abi::HostString* v, std::int32_t n) { return std::vector{integerWord(7), pointerWord(v), integerWord(n)}; }},
    {"Receive", false, 3,
     [](abi::HostString* v, std::int32_t n) {
       return std::vector{integerWord(0), integerWord(5), pointerWord(v), integerWord(n), integerWord(0x100)};
     }},
    {"RcvRespMsg", false, 2,
     [](abi::HostString* v, std::int32_t n) {
       return std::vector{integerWord(0), pointerWord(v), integerWord(n), integerWord(0x100)};
     }},
};

std::string everyByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

class ReadInto : public testing::TestWithParam<ReadMethod> {
 protected:
  // The fake reports `count` bytes read, of `bytes`, with this status.
  void driverReads(const std::string& bytes, std::int32_t count, std::int32_t ibsta) {
    fake.next = {};
    fake.next.ibsta = ibsta;
    fake.next.ibcntl = count;
    std::copy(bytes.begin(), bytes.end(), fake.next.outBytes);
    fake.next.outLength = static_cast<std::int32_t>(bytes.size());
  }
  abi::Word read(abi::HostString* variable, std::int32_t count) {
    const std::vector<abi::Word> words = GetParam().arguments(variable, count);
    return host::callHandler(session.method(GetParam().name).handler, &session.instanceData, words);
  }

  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
};

TEST_P(ReadInto, PartialReadWithErrAndTimoKeepsTheBytesThatArrived) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  driverReads("abc", 3, kErr | kTimo);
  const abi::Word returned = read(variable, 100);
  EXPECT_EQ(session.bytesOf(*variable), "abc");
  EXPECT_EQ(session.host.referenceCount(old), 0) << "the old string is released";
  EXPECT_EQ(session.integerProperty("ibsta"), kErr | kTimo);
  EXPECT_EQ(session.integerProperty("ibcnt"), 3);
  if (GetParam().returnsIbsta) {
    EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kTimo);
  }
}

TEST_P(ReadInto, ZeroBytesReadKeepsTheOldString) {
  abi::HostString* variable = session.stringVariable("kept");
  const abi::HostString old = *variable;
  const std::size_t made = session.host.stringsMade();
  driverReads("zzz", 0, kEnd);
  read(variable, 10);
  EXPECT_EQ(*variable, old);
  EXPECT_EQ(session.bytesOf(*variable), "kept") << "not emptied";
  EXPECT_EQ(session.host.stringsMade(), made);
  EXPECT_TRUE(session.host.unlockLog().empty());
  EXPECT_EQ(fake.callCount, 1);
}

TEST_P(ReadInto, CopiesEveryByteValueExactly) {
  abi::HostString* variable = session.stringVariable(std::nullopt);
  const std::string bytes = everyByteValue();
  driverReads(bytes, 256, kEnd | kCmpl);
  read(variable, 300);
  EXPECT_EQ(session.bytesOf(*variable), bytes);
  EXPECT_TRUE(session.host.unlockLog().empty()) << "a variable holding null releases nothing";
}

TEST_P(ReadInto, NeverTakesMoreThanTheCountAskedFor) {
  abi::HostString* variable = session.stringVariable("old");
  driverReads("123456789", 9, kCmpl);
  read(variable, 4);
  EXPECT_EQ(session.bytesOf(*variable), "1234");
  EXPECT_EQ(fake.calls[0].words[GetParam().countAt], 4);
}

TEST_P(ReadInto, ZeroCountKeepsTheOldStringWhateverTheDriverReports) {
  abi::HostString* variable = session.stringVariable("kept");
  const abi::HostString old = *variable;
  driverReads("abc", 3, kCmpl);
  read(variable, 0);
  ASSERT_EQ(fake.callCount, 1);
  EXPECT_EQ(*variable, old) << "no byte can be taken from a buffer of no bytes";
  EXPECT_EQ(session.bytesOf(*variable), "kept");
  EXPECT_TRUE(session.host.unlockLog().empty());
}

TEST_P(ReadInto, WithoutHostStringsAddsErrAndKeepsTheVariable) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  session.host.service(host::Service::REALBuildString).offered = false;
  driverReads("abc", 3, kEnd | kCmpl);
  fake.next.iberr = 6;
  const abi::Word returned = read(variable, 10);
  EXPECT_EQ(*variable, old);
  EXPECT_EQ(session.bytesOf(*variable), "old");
  EXPECT_EQ(session.integerProperty("ibsta"), kErr | kEnd | kCmpl) << "the driver's bits are kept";
  EXPECT_EQ(session.integerProperty("iberr"), 0);
  EXPECT_EQ(session.integerProperty("ibcnt"), 3);
  EXPECT_EQ(session.integerProperty("ibcntl"), 3);
  if (GetParam().returnsIbsta) {
    EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kEnd | kCmpl);
  }
  // The work buffer is freed on this path too: the sanitizer build reports it otherwise.
}

TEST_P(ReadInto, NegativeCountNeverReachesTheDriver) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  driver::driverStatus() = {kCmpl, 3, 11, 11};
  const abi::Word returned = read(variable, -1);
  EXPECT_EQ(fake.callCount, 0);
  EXPECT_EQ(*variable, old);
  EXPECT_EQ(session.integerProperty("ibsta"), kErr | kCmpl);
  EXPECT_EQ(session.integerProperty("iberr"), 0);
  if (GetParam().returnsIbsta) {
    EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kCmpl);
  }
}

TEST_P(ReadInto, ZeroCountReachesTheDriverWithAValidBuffer) {
  abi::HostString* variable = session.stringVariable("old");
  driverReads("", 0, kCmpl);
  read(variable, 0);
  ASSERT_EQ(fake.callCount, 1);
  EXPECT_EQ(session.bytesOf(*variable), "old");
}

INSTANTIATE_TEST_SUITE_P(Methods, ReadInto, testing::ValuesIn(kReadMethods),
                         [](const testing::TestParamInfo<ReadMethod>& info) { return std::string(info.param.name); });

// ---- ibrda ------------------------------------------------------------------

class AsyncRead : public testing::Test {
 protected:
  std::int32_t ibrda(abi::HostString* variable, std::int32_t count) {
    return session.callInteger("ibrda", {integerWord(9), pointerWord(variable), integerWord(count)});
  }
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
};

TEST_F(AsyncRead, VariableHoldsAStringOfTheCountAtOnceAlsoAfterAnError) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  fake.next = {};
  fake.next.ibsta = kErr;
  fake.next.iberr = 10;
  fake.next.outBytes[0] = 'Q';
  fake.next.outLength = 1;
  EXPECT_EQ(ibrda(variable, 64), kErr);
  EXPECT_EQ(session.host.bytes(*variable).size(), 64u);
  EXPECT_EQ(session.bytesOf(*variable)[0], 'Q') << "the driver wrote into the string's own text";
  EXPECT_EQ(reinterpret_cast<const char*>(fake.calls[0].words[1]), session.host.bytes(*variable).data());
  EXPECT_EQ(fake.calls[0].words[2], 64);
  EXPECT_EQ(session.host.referenceCount(old), 0);
}

TEST_F(AsyncRead, WithoutHostStringsTheDriverIsNotCalled) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  session.host.service(host::Service::REALBuildString).offered = false;
  driver::driverStatus() = {kCmpl, 2, 5, 5};
  EXPECT_EQ(ibrda(variable, 64), kErr | kCmpl);
  EXPECT_EQ(fake.callCount, 0);
  EXPECT_EQ(*variable, old);
  EXPECT_EQ(session.integerProperty("iberr"), 0);
  EXPECT_EQ(session.integerProperty("ibcnt"), 5) << "counts as they were";
  EXPECT_EQ(session.integerProperty("ibcntl"), 5);
}

TEST_F(AsyncRead, NegativeCountMakesNoStringAndCallsNoDriver) {
  abi::HostString* variable = session.stringVariable("old");
  const std::size_t made = session.host.stringsMade();
  EXPECT_EQ(ibrda(variable, -5) & kErr, kErr);
  EXPECT_EQ(fake.callCount, 0);
  EXPECT_EQ(session.host.stringsMade(), made);
  EXPECT_EQ(session.bytesOf(*variable), "old");
}

}  // namespace
}  // namespace orvane::test
