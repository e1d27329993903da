// Every operation against the recording fake: the words arrive unchanged and
// in order, the result and the status come back as the driver left them.
#include <gtest/gtest.h>

#include "driver/driver_binding.h"
#include "tests/binding/entry_calls.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using abi::EntryForm;
using driver::driverStatus;

// Calls the driver operations through their bindings against a fake driver that records the words
// it receives and answers from a reply set beforehand. Each test that checks an answer fills
// fake.next, makes its call and then reads the fake's record, the result and driverStatus(). The
// fake and the status are shared state, and the checks for exactly one call need the fake's
// counter to be at zero when a test begins.
constexpr std::int32_t kOtherCount = -777;

// Result and count vary with the entry, so an answer belonging to another entry shows: entry 3
// returns 0x1237 and an ibcntl of 1003.
FakeDriverReply distinctiveReply(std::size_t entry) {
  FakeDriverReply reply{};
  reply.result = 0x1234 + static_cast<std::int32_t>(entry);
  reply.ibsta = 0x2100;  // END and CMPL
  reply.iberr = 6;
  reply.ibcntl = 1000 + static_cast<std::int32_t>(entry);
  // This is -777 while ibcntl is at least 1000, so a status filled from the wrong counter cannot
  // pass.
  reply.otherCount = kOtherCount;
  for (std::size_t i = 0; i < sizeof reply.outBytes; ++i) reply.outBytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  reply.outLength = 8;
  return reply;
}

class EveryEntry : public testing::TestWithParam<std::size_t> {};

TEST_P(EveryEntry, HandsWordsThroughAndReturnsTheDriversAnswer) {
  const std::size_t entry = GetParam();
  const auto form = abi::kDriverEntries[entry].form;
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next = distinctiveReply(entry);
  // These values differ from those in the reply, so it is visible both when the status was copied
  // and when a per-thread entry left it alone.
  const driver::DriverStatus before{11, 12, 13, 13};
  driverStatus() = before;

  // The prepared words are addresses into this storage, so it has to outlive the call and the
  // checks after it.
  CallStorage storage;
  const PreparedCall call = prepareCall(entry, storage);
  const CallOutcome outcome = callOperation(call);

  ASSERT_EQ(fake.callCount, 1);
  EXPECT_EQ(fake.callsPerEntry[entry], 1);
  const FakeDriverCall& received = fake.calls[0];
  EXPECT_EQ(received.entry, static_cast<std::int32_t>(entry));
  ASSERT_EQ(received.argumentCount, static_cast<std::int32_t>(call.wordCount));
  for (std::size_t i = 0; i < call.wordCount; ++i) EXPECT_EQ(received.words[i], call.words[i]) << "word " << i;
  EXPECT_TRUE(driver::entryFound(static_cast<abi::EntryId>(entry)));

  if (form == EntryForm::NoResult) {
    EXPECT_FALSE(outcome.result.has_value());
  } else {
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, fake.next.result);
  }

  const driver::DriverStatus& status = driverStatus();
  if (form == EntryForm::PerThread) {
    EXPECT_EQ(status.ibsta, before.ibsta);
    EXPECT_EQ(status.iberr, before.iberr);
    EXPECT_EQ(status.ibcnt, before.ibcnt);
    EXPECT_EQ(status.ibcntl, before.ibcntl);
  } else {
    EXPECT_EQ(status.ibsta, fake.next.ibsta);
    EXPECT_EQ(status.iberr, fake.next.iberr);
    EXPECT_EQ(status.ibcntl, fake.next.ibcntl);
    EXPECT_EQ(status.ibcnt, fake.next.ibcntl) << "ibcnt comes from user_ibcntl, never from user_ibcnt";
  }

  const auto& arguments = fake::entryArguments(entry);
  // Only the first text argument is compared. With a count, 5 bytes are expected, among them a
  // zero and 0xFF, so a copy that stopped at the zero would fall short. Without one the length is
  // that of the name text, its terminator left out.
  for (std::size_t i = 0; i < arguments.count; ++i) {
    if (arguments.kinds[i] != ArgumentKind::Text) continue;
    const auto* sent = reinterpret_cast<const std::uint8_t*>(call.words[i]);
    const std::size_t length = arguments.hasCountAfter(i) ? kBufferCount : nameTextFor(entry).size();
    ASSERT_EQ(received.sentByteCount, static_cast<std::int32_t>(length));
    EXPECT_EQ(0, std::memcmp(received.sentBytes, sent, length));
    break;
  }

  // At most one argument is expected to be written. For a 16-bit output, the 8 bytes offered
  // shrink to 2, so its area must read 0xA0, 0xA1 and then the untouched filler up to byte 24.
  const auto filled = firstFilledArgument(entry, static_cast<std::size_t>(fake.next.outLength));
  for (std::size_t i = 0; i < arguments.count; ++i) {
    const std::size_t written = (filled && filled->index == i) ? filled->bytes : 0;
    // These areas hold input that prepareCall wrote, so the filler check does not apply to them.
    if (arguments.kinds[i] == ArgumentKind::Text || arguments.kinds[i] == ArgumentKind::AddressList) continue;
    for (std::size_t b = 0; b < kAreaSize; ++b) {
      const unsigned char expected = b < written ? fake.next.outBytes[b] : kUntouched;
      EXPECT_EQ(storage.areas[i][b], expected) << "argument " << i << " byte " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Binding, EveryEntry, testing::ValuesIn(allEntries()),
                         [](const testing::TestParamInfo<std::size_t>& info) { return entryName(info.param); });

// A result of -1 must not cut the status copy short. The error and completion bits combine to
// 0x8100, and both counts come back as 9, not as the other count's 4.
TEST(Binding, DescriptorAnsweredMinusOneStillCopiesTheStatus) {
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next.result = -1;
  fake.next.ibsta = 0x8000 | 0x0100;
  fake.next.iberr = 2;
  fake.next.ibcntl = 9;
  fake.next.otherCount = 4;
  EXPECT_EQ(driver::ibdev(0, 1, 0, 13, 1, 0), -1);
  EXPECT_TRUE(driver::entryFound(abi::EntryId::ibdev));
  EXPECT_EQ(driverStatus().ibsta, 0x8100);
  EXPECT_EQ(driverStatus().iberr, 2);
  EXPECT_EQ(driverStatus().ibcnt, 9);
  EXPECT_EQ(driverStatus().ibcntl, 9);
}

TEST(Binding, SixWordsOfIbdevArriveInOrderWithAllBitsOfAWidenedAddress) {
  FakeDriverControl& fake = fake::fakeDriver();
  // The extremes of 32 bits and -1 show a word that is cut to 16 bits or changes sign on its way;
  // the 0 and the small values show a swapped order.
  const std::int32_t words[] = {7, -1, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u), 0, 13};
  driver::ibdev(words[0], words[1], words[2], words[3], words[4], words[5]);
  ASSERT_EQ(fake.callCount, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fake.calls[0].words[i], words[i]) << "word " << i;
  EXPECT_EQ(static_cast<std::uint32_t>(fake.calls[0].words[1]), 0xFFFFFFFFu);
}

TEST(Binding, StatusCopyFollowsEveryCallAndNeverReadsTheOtherCount) {
  FakeDriverControl& fake = fake::fakeDriver();
  const std::int32_t counts[] = {0, 12, -5, 0x7FFFFFFF};
  for (const std::int32_t count : counts) {
    fake.next.ibsta = 0x2100;
    fake.next.ibcntl = count;
    // The complement differs from the count in every bit, for example -13 against 12, so reading
    // the wrong counter fails for each of the four values.
    fake.next.otherCount = ~count;
    driver::ibclr(1);
    EXPECT_EQ(driverStatus().ibcnt, count);
    EXPECT_EQ(driverStatus().ibcntl, count);
  }
}

// A caller and a driver that disagree on who pops the arguments move the
// stack pointer with every call; round after round over all entries shows it.
TEST(Binding, EveryCallLeavesTheStackAsItFoundIt) {
  fake::fakeDriver();
  // Volatile makes the checks at the end read these words from memory again instead of using the
  // values known here.
  volatile std::uint32_t canary[4] = {0xC0FFEE01u, 0xC0FFEE02u, 0xC0FFEE03u, 0xC0FFEE04u};
  CallStorage storage;
  for (int round = 0; round < 50; ++round) {
    for (const std::size_t entry : allEntries()) {
      const PreparedCall call = prepareCall(entry, storage);
      // Fatal, because after one shifted call the rest of the loop would run on a stack that is
      // already out of place.
      ASSERT_EQ(callOperation(call).stackShift, 0) << entryName(entry) << " in round " << round;
    }
  }
  EXPECT_EQ(canary[0], 0xC0FFEE01u);
  EXPECT_EQ(canary[1], 0xC0FFEE02u);
  EXPECT_EQ(canary[2], 0xC0FFEE03u);
  EXPECT_EQ(canary[3], 0xC0FFEE04u);
}

}  // namespace
}  // namespace orvane::test
