// The methods that read into a BYREF String: ibrd, Receive and RcvRespMsg
// (heap buffer, one copy of the bytes read) and ibrda (the driver writes into
// the new string's own text area).
//
// The status bits and the error codes are stated here by hand, by value, on
// purpose, not taken from abi/gpib_codes.h that the module uses: a wrong code
// there shows here as a read taken or refused wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/driver_status.h"
#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"
#include "tests/support/read_endings.h"

namespace orvane::test {
namespace {

using test_support::ReadEnding;
using test_support::readEndings;

constexpr std::int32_t kErr = 0x8000, kTimo = 0x4000, kEnd = 0x2000, kCmpl = 0x0100;
constexpr std::int32_t kEabo = 6;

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
     [](abi::HostString* v, std::int32_t n) {
       return std::vector{integerWord(7), pointerWord(v), integerWord(n)};
     }},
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
  fake.next.iberr = kEabo;
  const abi::Word returned = read(variable, 100);
  EXPECT_EQ(session.bytesOf(*variable), "abc");
  EXPECT_EQ(session.host.referenceCount(old), 0) << "the old string is released";
  EXPECT_EQ(session.integerProperty("ibsta"), kErr | kTimo);
  EXPECT_EQ(session.integerProperty("ibcnt"), 3);
  if (GetParam().returnsIbsta) { EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kTimo); }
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
  if (GetParam().returnsIbsta) { EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kEnd | kCmpl); }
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
  if (GetParam().returnsIbsta) { EXPECT_EQ(static_cast<std::int32_t>(returned), kErr | kCmpl); }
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

// ---- What a failed read hands the script ------------------------------------
//
// Every read method, synchronous or not, against every way a read can end:
// rejected by the driver before any transfer (the count left over from the
// call before, the buffer untouched), stopped part-way with EABO, complete.

// A read method as a script calls it; ibrda's read ends at the ibwait that completes it.
struct AnyReadMethod {
  const char* name;
  bool async;
  std::vector<abi::Word> (*arguments)(abi::HostString* variable, std::int32_t count);
};

void PrintTo(const AnyReadMethod& m, std::ostream* os) { *os << m.name; }

std::vector<AnyReadMethod> anyReadMethods() {
  std::vector<AnyReadMethod> methods;
  for (const ReadMethod& m : kReadMethods) methods.push_back({m.name, false, m.arguments});
  methods.push_back({"ibrda", true, [](abi::HostString* v, std::int32_t n) {
                       return std::vector{integerWord(7), pointerWord(v), integerWord(n)};
                     }});
  return methods;
}

constexpr std::int32_t kStaleCount = 14;  // left by a write before the read
constexpr std::int32_t kReadCount = 8;

class ReadEndsWith : public testing::TestWithParam<std::tuple<AnyReadMethod, ReadEnding>> {
 protected:
  const AnyReadMethod& method() const { return std::get<0>(GetParam()); }
  const ReadEnding& ending() const { return std::get<1>(GetParam()); }

  void replyWith(std::int32_t ibsta, std::int32_t iberr, const std::string& bytes) {
    fake.next = {};
    fake.next.ibsta = ibsta;
    fake.next.iberr = iberr;
    fake.next.ibcntl = static_cast<std::int32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), fake.next.outBytes);
    fake.next.outLength = static_cast<std::int32_t>(bytes.size());
  }
  // The read as the script makes it, and for ibrda the ibwait that completes it.
  void read(abi::HostString* variable) {
    const ReadEnding& e = ending();
    const auto call = [&] {
      host::callHandler(session.method(method().name).handler, &session.instanceData,
                        method().arguments(variable, kReadCount));
    };
    if (e.rejected) {
      replyWith(e.ibsta, e.iberr, "");
      fake.next.rejectBeforeTransfer = 1;
      call();
    } else if (method().async) {
      replyWith(0, 0, e.bytes);  // the read starts, and its bytes land in the String
      call();
      replyWith(e.ibsta, e.iberr, "");
      fake.next.ibcntl = static_cast<std::int32_t>(e.bytes.size());
      session.callInteger("ibwait", {integerWord(7), integerWord(kCmpl | kTimo)});
    } else {
      replyWith(e.ibsta, e.iberr, e.bytes);
      call();
    }
  }

  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
};

TEST_P(ReadEndsWith, TheVariableHoldsExactlyWhatTheDriverWrote) {
  abi::HostString* variable = session.stringVariable("keep");
  const abi::HostString old = *variable;
  const std::size_t liveBefore = session.host.liveStrings();
  replyWith(kCmpl, 0, "");
  fake.next.ibcntl = kStaleCount;
  session.callInteger("ibclr", {integerWord(7)});

  read(variable);

  const ReadEnding& e = ending();
  const std::int32_t count = e.rejected ? kStaleCount : static_cast<std::int32_t>(e.bytes.size());
  EXPECT_EQ(session.integerProperty("ibcnt"), count) << "the count as the driver left it";
  EXPECT_EQ(session.integerProperty("ibcntl"), count);
  EXPECT_EQ(session.integerProperty("iberr"), e.iberr);
  EXPECT_EQ(session.integerProperty("ibsta"), e.ibsta);
  if (e.rejected) {
    EXPECT_EQ(*variable, old);
    EXPECT_EQ(session.bytesOf(*variable), "keep");
    EXPECT_EQ(session.host.liveStrings(), liveBefore) << "no String made for the read is left over";
    return;
  }
  std::string expected = e.bytes;
  // ibrda's String has the count's length; what did not arrive keeps a new String's zeros.
  if (method().async) expected.resize(kReadCount, '\0');
  EXPECT_EQ(session.bytesOf(*variable), expected);
  EXPECT_EQ(session.host.referenceCount(old), 0) << "the old String is released";
}

INSTANTIATE_TEST_SUITE_P(Endings, ReadEndsWith,
                         testing::Combine(testing::ValuesIn(anyReadMethods()), testing::ValuesIn(readEndings())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- ibrda ------------------------------------------------------------------

class AsyncRead : public testing::Test {
 protected:
  std::int32_t ibrda(abi::HostString* variable, std::int32_t count) {
    return session.callInteger("ibrda", {integerWord(9), pointerWord(variable), integerWord(count)});
  }
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
};

TEST_F(AsyncRead, VariableHoldsAStringOfTheCountAtOnce) {
  abi::HostString* variable = session.stringVariable("old");
  const abi::HostString old = *variable;
  fake.next = {};
  fake.next.outBytes[0] = 'Q';
  fake.next.outLength = 1;
  EXPECT_EQ(ibrda(variable, 64), 0);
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
