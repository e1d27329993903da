// How script values reach the driver where the methods convert them: out-
// values widened with their sign, 16-bit bus addresses, data bytes taken
// whole, and the calls refused before the driver (negative counts for
// writes, null MemoryBlocks).
//
// Which methods take a bus address, a count or a block is written here by
// hand, on purpose, beside the roles of abi/entry_roles.h that the handlers
// follow: the cases check those roles rather than restate them. ERR is
// stated by value for the same reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_status.h"
#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

// Bit 15 of ibsta, kept as positive 32768. A status widened from 16 bits with its sign would
// arrive as -32768 and fail every comparison with this constant.
constexpr std::int32_t kErr = 0x8000;
constexpr std::int32_t kEarg = 4;

// ---- Out-values ---------------------------------------------------------------

struct OutValueCase {
  // Becomes part of the generated test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* method;
  std::size_t integersBefore;         // Integer arguments before the BYREF one
  // Low byte first. The length tells the cell's width: one, two or four bytes, or none where the
  // driver leaves the cell alone.
  std::vector<std::uint8_t> written;  // what the driver writes into the cell
  std::int32_t stored;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const OutValueCase& c, std::ostream* os) { *os << c.name; }

// The same byte can give different results by cell width. ibrsp has a one-byte cell, so 0xC1 alone
// becomes -63. ReadStatusByte has a two-byte cell, so 0xC1, 0x00 is 0x00C1, or 193, and only 0xC1,
// 0xFF gives -63. For iblinesEoi the bytes 0x01, 0x80 form 0x8001, which is 32769 - 65536 =
// -32767.
const OutValueCase kOutValues[] = {
    {"ibrspPlain", "ibrsp", 1, {0x41}, 65},
    {"ibrspBit7", "ibrsp", 1, {0xC1}, -63},
    {"ibrppBit7", "ibrpp", 1, {0x80}, -128},
    {"iblinesLowByte", "iblines", 1, {0xFF, 0x00}, 255},
    {"iblinesEoi", "iblines", 1, {0x01, 0x80}, 0x8001 - 65536},
    {"iblnAllOnes", "ibln", 3, {0xFF, 0xFF}, -1},
    {"ibaskFull32Bits", "ibask", 2, {0xEF, 0xCD, 0xAB, 0x89}, static_cast<std::int32_t>(0x89ABCDEFu)},
    {"PPollLowByte", "PPoll", 1, {0xFF, 0x00}, 255},
    {"PPollAllOnes", "PPoll", 1, {0xFF, 0xFF}, -1},
    {"TestSRQ", "TestSRQ", 1, {0x01, 0x00}, 1},
    {"WaitSRQBit15", "WaitSRQ", 1, {0x00, 0x80}, -32768},
    {"ReadStatusByteBit7", "ReadStatusByte", 2, {0xC1, 0x00}, 0xC1},
    {"ReadStatusByteBit15", "ReadStatusByte", 2, {0xC1, 0xFF}, -63},
    {"NothingWrittenGivesZero", "ibrsp", 1, {}, 0},
    {"NothingWrittenGivesZero16", "PPoll", 1, {}, 0},
};

class OutValue : public testing::TestWithParam<OutValueCase> {};

TEST_P(OutValue, StoredWidenedWithItsSign) {
  const OutValueCase& c = GetParam();
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next = {};
  fake.next.ibsta = 0x0100;
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!c.written.empty()) std::memcpy(fake.next.outBytes, c.written.data(), c.written.size());
  fake.next.outLength = static_cast<std::int32_t>(c.written.size());
  // A filler that no case expects. A store narrower than 32 bits would leave some 0x77 bytes
  // behind, and a missing store would leave all four, so the zero expected when the driver writes
  // nothing must come from the handler.
  std::int32_t variable = 0x77777777;
  // Parentheses matter here: this is a count and a fill value, giving integersBefore copies of 1.
  // The address of the variable then lands in the BYREF position.
  std::vector<abi::Word> words(c.integersBefore, integerWord(1));
  words.push_back(pointerWord(&variable));
  host::callHandler(session.method(c.method).handler, &session.instanceData, words);
  ASSERT_EQ(fake.callCount, 1);
  EXPECT_EQ(variable, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutValue, testing::ValuesIn(kOutValues),
                         [](const testing::TestParamInfo<OutValueCase>& info) { return std::string(info.param.name); });

// ERR does not suppress the store: the byte 0xFE replaces the 5 with -2, while the method still
// returns ibsta.
TEST(OutValueOnError, StoredAlsoWhenTheDriverReportsAnError) {
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next = {};
  fake.next.ibsta = kErr;
  fake.next.iberr = 2;
  fake.next.outBytes[0] = 0xFE;
  fake.next.outLength = 1;
  std::int32_t variable = 5;
  EXPECT_EQ(session.callInteger("ibrsp", {integerWord(1), pointerWord(&variable)}), kErr);
  EXPECT_EQ(variable, -2);
}

// ---- Bus addresses --------------------------------------------------------------

struct AddressCase {
  const char* method;
  std::int32_t address;
  // As wide as a pointer, so the check covers the upper bits too: 0xFFFF must arrive as -1, not as
  // 65535.
  std::intptr_t received;
};

// The low 16 bits, widened with their sign to the driver's word: NOADDR
// (0xFFFF) arrives with all bits set.
TEST(BusAddress, OnlyTheLow16BitsReachTheDriver) {
  // Each value is cut to 16 bits before its sign is taken. 65536 + 5 is 0x10005 and leaves 5;
  // -65536 is 0xFFFF0000 and leaves 0; 0x8000 is the first value to turn negative and 0x7FFF the
  // last to stay positive.
  const AddressCase cases[] = {
      {"DevClear", 65535, -1},
      {"DevClear", -1, -1},
      {"Trigger", 65536 + 5, 5},
      {"PassControl", -65536, 0},
      {"ReceiveSetup", 0x12345678, 0x5678},
      {"Trigger", 0x8000, -32768},
      {"ReceiveSetup", 0x7FFF, 0x7FFF},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.address);
    ScriptSession session;
    FakeDriverControl& fake = fake::fakeDriver();
    // Serves as the index of the record that the next call will fill, as well as the base for the
    // count check.
    const int before = fake.callCount;
    session.call(c.method, {integerWord(-2), integerWord(c.address)});
    ASSERT_EQ(fake.callCount, before + 1);
    const FakeDriverCall& call = fake.calls[before];
    EXPECT_EQ(call.words[0], -2) << "the board index unchanged";
    EXPECT_EQ(call.words[1], c.received);
  }
}

// ---- Data bytes -------------------------------------------------------------------

TEST(DataBytes, TheCountAloneBoundsTheBytesSent) {
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and C, D, E and F are all hex digits. The explicit length of 10 (four bytes, then six) is
  // needed because construction from a plain pointer would stop at the zero after A.
  const std::string data(
      "A\0B\xFF"
      "CDEFGH",
      10);
  const abi::HostString text = session.text(data);
  session.callInteger("ibwrt", {integerWord(1), pointerWord(text), integerWord(4)});
  ASSERT_EQ(fake.callCount, 1);
  EXPECT_EQ(fake.calls[0].words[2], 4);
  // Built from pointer and length, so the comparison reaches B and 0xFF beyond the zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fake.calls[0].sentBytes), fake.calls[0].sentByteCount),
            data.substr(0, 4))
      << "a zero byte does not shorten the count";
}

TEST(NameText, NullOrEmptyStringGivesTheEmptyText) {
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  session.callInteger("ibfind", {pointerWord<abi::HostStringRecord>(nullptr)});
  session.callInteger("ibbna", {integerWord(1), pointerWord(session.text(""))});
  ASSERT_EQ(fake.callCount, 2);
  for (int i = 0; i < 2; ++i) {
    // ibfind takes the name as its first argument, ibbna as its second, after the descriptor. The
    // text is read after both handlers have returned, so the empty text must outlive the call.
    const char* text = reinterpret_cast<const char*>(fake.calls[i].words[i == 0 ? 0 : 1]);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
}

// ---- Refused before the driver --------------------------------------------------------

struct RefusedCase {
  // Kept apart from the method because one method can have several rows: AllSpoll appears once for
  // each of its two blocks.
  const char* name;
  const char* method;
  // False for methods whose return word carries no status; for those only the properties are
  // checked.
  bool returnsIbsta;
  // The arguments, given a data string and a count, or a block standing for the null one.
  std::vector<abi::Word> (*arguments)(ScriptSession& session, abi::HostString data, std::int32_t count);
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

using Args = std::vector<abi::Word>;
// The block belongs to the session passed in, so it can't exist when the tables are initialized.
// That is why the rows hold functions that build arguments, not finished words.
abi::Word block(ScriptSession& s) { return pointerWord(s.memoryBlock(16)); }
const abi::Word kNullBlock = 0;

// In every row the count is the only argument that can be wrong, so a refusal can have no other
// cause. The lambdas capture nothing, which lets them convert to the plain function pointer of
// RefusedCase.
const RefusedCase kNegativeCounts[] = {
    {"ibwrt", "ibwrt", true,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(1), pointerWord(d), integerWord(n)};
     }},
    {"ibwrta", "ibwrta", true,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(1), pointerWord(d), integerWord(n)};
     }},
    {"ibcmd", "ibcmd", true,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(1), pointerWord(d), integerWord(n)};
     }},
    {"ibcmda", "ibcmda", true,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(1), pointerWord(d), integerWord(n)};
     }},
    {"Send", "Send", false,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(0), integerWord(3), pointerWord(d), integerWord(n), integerWord(1)};
     }},
    {"SendCmds", "SendCmds", false,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(0), pointerWord(d), integerWord(n)};
     }},
    {"SendDataBytes", "SendDataBytes", false,
     [](ScriptSession&, abi::HostString d, std::int32_t n) {
       return Args{integerWord(0), pointerWord(d), integerWord(n), integerWord(1)};
     }},
    {"SendList", "SendList", false,
     [](ScriptSession& s, abi::HostString d, std::int32_t n) {
       // A real block goes in the address position; a null one would be refused by itself and hide
       // whether the count was checked.
       return Args{integerWord(0), block(s), pointerWord(d), integerWord(n), integerWord(1)};
     }},
};

// What every refused call leaves: nothing reached the driver, ERR alone, EARG, no count.
void expectRefusedWithEarg(ScriptSession& session) {
  // Holds only if the session has made no driver call before the refused one.
  EXPECT_EQ(fake::fakeDriver().callCount, 0) << "nothing sent";
  // Compared as a whole, not masked, so a bit left over from the previous status fails too.
  EXPECT_EQ(session.integerProperty("ibsta"), kErr) << "ERR alone";
  EXPECT_EQ(session.integerProperty("iberr"), kEarg);
  EXPECT_EQ(session.integerProperty("ibcnt"), 0);
  EXPECT_EQ(session.integerProperty("ibcntl"), 0);
}

// GoogleTest builds a new fixture for each case, so each starts with its own session and no calls
// counted.
class WriteCount : public testing::TestWithParam<RefusedCase> {
 protected:
  // Calls the case's method with `data` and `count`, after a call that left other status.
  abi::Word callWith(abi::HostString data, std::int32_t count) {
    // Each leftover differs from what a refusal must leave: 0x2100 against 0x8000, 6 against 4,
    // and 40 against 0. A handler that returned early without setting the status would be caught.
    driver::driverStatus() = {0x2100, 6, 40, 40};
    const std::vector<abi::Word> words = GetParam().arguments(session, data, count);
    return host::callHandler(session.method(GetParam().method).handler, &session.instanceData, words);
  }
  void expectRefused(abi::Word returned) {
    expectRefusedWithEarg(session);
    if (GetParam().returnsIbsta) { EXPECT_EQ(static_cast<std::int32_t>(returned), kErr); }
  }
  ScriptSession session;
};

TEST_P(WriteCount, NegativeIsRefusedWithEarg) { expectRefused(callWith(session.text("data"), -1)); }

// Zero is the boundary: it is a valid count and must produce exactly one driver call, not a
// refusal or a silent skip.
TEST_P(WriteCount, ZeroGoesThrough) {
  callWith(session.text("data"), 0);
  EXPECT_EQ(fake::fakeDriver().callCount, 1);
}

// Null is the empty string: any positive count would have the driver read past its end.
TEST_P(WriteCount, PositiveCountFromTheEmptyStringIsRefusedWithEarg) { expectRefused(callWith(nullptr, 3)); }

// A null string is refused only together with a positive count; with zero there is nothing to read
// from it.
TEST_P(WriteCount, ZeroFromTheEmptyStringGoesThrough) {
  callWith(nullptr, 0);
  EXPECT_EQ(fake::fakeDriver().callCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Methods, WriteCount, testing::ValuesIn(kNegativeCounts),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// One null block in each position a block is taken.
const RefusedCase kNullBlocks[] = {
    {"AllSpollAddresses", "AllSpoll", false,
     [](ScriptSession& s, abi::HostString, std::int32_t) {
       // The other block is real, so only the null one can cause the refusal. The next row swaps
       // the two, which shows that both positions are checked.
       return Args{integerWord(0), kNullBlock, block(s)};
     }},
    {"AllSpollResults", "AllSpoll", false,
     [](ScriptSession& s, abi::HostString, std::int32_t) {
       return Args{integerWord(0), block(s), kNullBlock};
     }},
    {"FindLstnResults", "FindLstn", false,
     [](ScriptSession& s, abi::HostString, std::int32_t) {
       return Args{integerWord(0), block(s), kNullBlock, integerWord(4)};
     }},
    {"FindRQSAddresses", "FindRQS", false,
     [](ScriptSession& s, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock, block(s)};
     }},
    {"TestSysResults", "TestSys", false,
     [](ScriptSession& s, abi::HostString, std::int32_t) {
       return Args{integerWord(0), block(s), kNullBlock};
     }},
    {"DevClearList", "DevClearList", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"EnableLocal", "EnableLocal", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"EnableRemote", "EnableRemote", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"PPollUnconfig", "PPollUnconfig", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"ResetSys", "ResetSys", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"SendSetup", "SendSetup", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"SetRWLS", "SetRWLS", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"TriggerList", "TriggerList", false,
     [](ScriptSession&, abi::HostString, std::int32_t) {
       return Args{integerWord(0), kNullBlock};
     }},
    {"SendList", "SendList", false,
     [](ScriptSession&, abi::HostString d, std::int32_t) {
       // The text passed in is "data" with a count of 4, so text and count agree and the null
       // block alone is at fault.
       return Args{integerWord(0), kNullBlock, pointerWord(d), integerWord(4), integerWord(1)};
     }},
};

class NullBlock : public testing::TestWithParam<RefusedCase> {};

TEST_P(NullBlock, IsRefusedWithEargAndTheOtherBlockUntouched) {
  const RefusedCase& c = GetParam();
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  // Arms the driver to write a nonzero byte if it is reached after all, so that a call slipping
  // through could also show up in the other block.
  fake.next.outBytes[0] = 0xAB;
  fake.next.outLength = 1;
  // A successful earlier status, with no error and counts of 9, that the refusal must replace in
  // all four fields.
  driver::driverStatus() = {0x0100, 0, 9, 9};
  const std::vector<abi::Word> words = c.arguments(session, session.text("data"), 4);
  host::callHandler(session.method(c.method).handler, &session.instanceData, words);
  expectRefusedWithEarg(session);
  // Goes through every argument, including integers and strings, so it relies on blockBytes giving
  // no nonzero bytes for a word that is not a block. A real block must still hold the zeros it
  // started with.
  for (abi::Word word : words) {
    const auto other = reinterpret_cast<abi::HostObject>(word);
    for (std::uint8_t byte : session.blockBytes(other)) EXPECT_EQ(byte, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, NullBlock, testing::ValuesIn(kNullBlocks),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(HostWithoutMemoryBlocks, EveryBlockCountsAsNull) {
  ScriptSession session;
  // Must be withdrawn before the call. The block passed below is real, but without this service
  // its memory can't be reached, so it must be refused just like a null one.
  session.host.service(host::Service::memoryBlockGetPtr).offered = false;
  session.call("TriggerList", {integerWord(0), pointerWord(session.memoryBlock(8))});
  expectRefusedWithEarg(session);
}

}  // namespace
}  // namespace orvane::test
