// Every method of the registered table, called as a script calls it, against
// the recording fake driver: the entry it reaches, the exact words that entry
// receives, what it returns and what the script's variables hold afterwards.
//
// The table below states each method's entry and what each of its parameters
// is a second time, on purpose: it is written by hand, not derived from the
// roles of abi/entry_roles.h that the handlers are made from, so that a wrong
// role there shows here as a wrong word at the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using abi::EntryId;

// What a parameter is, one letter each:
//   i Integer passed unchanged      a single 16-bit bus address    c byte count
//   t name text                     d data bytes                   l address list (MemoryBlock)
//   r result array (MemoryBlock)    1 2 4 out-value of that many bytes (BYREF Integer)
//   v the script's own variable     b BYREF String read into       B BYREF String read asynchronously
enum class Returns { DriverResult, Ibsta, Nothing };

// The letter at index i of `parameters` describes the method's parameter i + 1, and the string's
// length is its parameter count. The test walks the letters three times: against the parsed
// declaration, to build the argument words, and to check the recorded call. A new letter must be
// handled in declaredType, declaredByRef and both switches of the test; the checking switch has no
// default, so a letter forgotten there goes unchecked without a failure.
struct MethodCase {
  const char* method;
  EntryId entry;
  const char* parameters;
  Returns returns;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is printed as its method's
// name and not as the raw bytes of the struct.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.method; }

constexpr Returns D = Returns::DriverResult, S = Returns::Ibsta, N = Returns::Nothing;

// The class's methods in table order, with the entry each must reach.
const MethodCase kMethods[] = {
    {"ibask", EntryId::ibask, "ii4", S},
    {"ibbna", EntryId::ibbnaA, "it", D},
    {"ibclr", EntryId::ibclr, "i", D},
    {"ibconfig", EntryId::ibconfig, "iii", D},
    {"ibdev", EntryId::ibdev, "iiiiii", D},
    {"ibeos", EntryId::ibeos, "ii", D},
    {"ibeot", EntryId::ibeot, "ii", D},
    {"iblines", EntryId::iblines, "i2", S},
    {"ibln", EntryId::ibln, "iii2", S},
    {"ibloc", EntryId::ibloc, "i", D},
    {"iblck", EntryId::iblck, "iiiv", D},
    {"ibonl", EntryId::ibonl, "ii", D},
    {"ibpad", EntryId::ibpad, "ii", D},
    {"ibpct", EntryId::ibpct, "i", D},
    {"ibppc", EntryId::ibppc, "ii", D},
    {"ibrd", EntryId::ibrd, "ibc", S},
    {"ibrda", EntryId::ibrda, "iBc", S},
    {"ibrdf", EntryId::ibrdfA, "it", D},
    {"ibrpp", EntryId::ibrpp, "i1", S},
    {"ibrsp", EntryId::ibrsp, "i1", S},
    {"ibsad", EntryId::ibsad, "ii", D},
    {"ibstop", EntryId::ibstop, "i", D},
    {"ibtmo", EntryId::ibtmo, "ii", D},
    {"ibtrg", EntryId::ibtrg, "i", D},
    {"ibwait", EntryId::ibwait, "ii", D},
    {"ibwrt", EntryId::ibwrt, "idc", D},
    {"ibwrta", EntryId::ibwrta, "idc", D},
    {"ibwrtf", EntryId::ibwrtfA, "it", D},
    {"ibcac", EntryId::ibcac, "ii", D},
    {"ibcmd", EntryId::ibcmd, "idc", D},
    {"ibcmda", EntryId::ibcmda, "idc", D},
    {"ibdma", EntryId::ibdma, "ii", D},
    {"ibfind", EntryId::ibfindA, "t", D},
    {"ibgts", EntryId::ibgts, "ii", D},
    {"ibist", EntryId::ibist, "ii", D},
    {"ibrsc", EntryId::ibrsc, "ii", D},
    {"ibrsv", EntryId::ibrsv, "ii", D},
    {"ibsic", EntryId::ibsic, "i", D},
    {"ibsre", EntryId::ibsre, "ii", D},
    {"AllSpoll", EntryId::AllSpoll, "ilr", N},
    {"DevClear", EntryId::DevClear, "ia", N},
    {"DevClearList", EntryId::DevClearList, "il", N},
    {"EnableLocal", EntryId::EnableLocal, "il", N},
    {"EnableRemote", EntryId::EnableRemote, "il", N},
    {"FindLstn", EntryId::FindLstn, "ilri", N},
    {"FindRQS", EntryId::FindRQS, "ilr", N},
    {"PassControl", EntryId::PassControl, "ia", N},
    {"PPoll", EntryId::PPoll, "i2", N},
    {"PPollConfig", EntryId::PPollConfig, "iaii", N},
    {"PPollUnconfig", EntryId::PPollUnconfig, "il", N},
    {"RcvRespMsg", EntryId::RcvRespMsg, "ibci", N},
    {"ReadStatusByte", EntryId::ReadStatusByte, "ia2", N},
    {"Receive", EntryId::Receive, "iabci", N},
    {"ReceiveSetup", EntryId::ReceiveSetup, "ia", N},
    {"ResetSys", EntryId::ResetSys, "il", N},
    {"Send", EntryId::Send, "iadci", N},
    {"SendCmds", EntryId::SendCmds, "idc", N},
    {"SendDataBytes", EntryId::SendDataBytes, "idci", N},
    {"SendIFC", EntryId::SendIFC, "i", N},
    {"SendList", EntryId::SendList, "ildci", N},
    {"SendLLO", EntryId::SendLLO, "i", N},
    {"SendSetup", EntryId::SendSetup, "il", N},
    {"SetRWLS", EntryId::SetRWLS, "il", N},
    {"TestSRQ", EntryId::TestSRQ, "i2", N},
    {"TestSys", EntryId::TestSys, "ilr", N},
    {"Trigger", EntryId::Trigger, "ia", N},
    {"TriggerList", EntryId::TriggerList, "il", N},
    {"WaitSRQ", EntryId::WaitSRQ, "i2", N},
};

// What the fake leaves behind after each call.
constexpr std::int32_t kDriverResult = 0x2468ACE;
constexpr std::int32_t kDriverIbsta = 0x2100;  // END and CMPL
// Smaller than both the six bytes a read asks for and the eight the fake offers, so a synchronous
// read that takes its length from either of those instead of from the reported count fails.
constexpr std::int32_t kBytesRead = 4;
// The first, second and fourth bytes have their high bit set, so a little-endian cell of one, two
// or four bytes is negative and a missing sign extension shows. The zero at index 4 lies inside
// the six bytes expected of ibrda and would cut short a copy that treats the bytes as C text.
constexpr std::uint8_t kOutBytes[] = {0xC1, 0xFE, 0x85, 0x9A, 0x00, 0xFF, 0x41, 0x7F};
constexpr std::int32_t kSendCount = 5;
constexpr std::int32_t kReadCount = 6;
// The length is given because the second byte is zero: built from the literal alone, the string
// would end after "D". With kSendCount the driver should see the first five bytes, up to and
// including 0x80, and none of "QRS".
const std::string kDataBytes("D\0\xFFz\x80QRS", 8);
// Fills all four bytes of the script's variable, so a handler that stores only a narrow cell is
// caught: one byte written in place would leave 0x5A5A5AC1, where the test expects -63.
constexpr std::int32_t kUntouchedInteger = 0x5A5A5A5A;
// Room for the six-byte address list and for the fake's eight bytes, with eight more behind them
// that must come through the call unchanged.
constexpr std::size_t kBlockSize = 16;

host::ValueType declaredType(char parameter) {
  switch (parameter) {
    case 't':
    case 'd':
    case 'b':
    case 'B': return host::ValueType::String;
    case 'l':
    case 'r': return host::ValueType::MemoryBlock;
    default: return host::ValueType::Integer;
  }
}
// strchr also finds the terminating zero, so '\0' would count as by reference. The callers pass
// only letters at indexes below the string's length.
bool declaredByRef(char parameter) { return std::strchr("124vbB", parameter) != nullptr; }

// The value the fake's bytes give as a cell of `width` bytes, widened with its sign.
std::int32_t signExtended(std::size_t width) {
  // On a little-endian machine width 1 reads 0xC1 and gives -63; width 2 reads 0xFEC1 and gives
  // -319. The signed cell types do the widening on return.
  if (width == 1) return static_cast<std::int8_t>(kOutBytes[0]);
  if (width == 2) {
    std::int16_t cell;
    std::memcpy(&cell, kOutBytes, 2);
    return cell;
  }
  std::int32_t cell;
  std::memcpy(&cell, kOutBytes, 4);
  return cell;
}

// Built from pointer and length so that the zero byte is kept; `count` may not exceed the eight
// bytes of kOutBytes.
std::string outBytes(std::size_t count) { return std::string(reinterpret_cast<const char*>(kOutBytes), count); }

// One argument as the script gives it, and where its variable lives.
struct Argument {
  char kind;
  std::int32_t integer = 0;
  abi::HostString string = nullptr;
  abi::HostObject block = nullptr;
  // For the out-value kinds and 'v' the address of this member is the word the script passes, so
  // an Argument must stay where it is from the building of the words to the last check.
  std::int32_t variable = kUntouchedInteger;
  abi::HostString* stringVariable = nullptr;
  std::vector<std::uint8_t> blockBefore;
};

class MethodTable : public testing::TestWithParam<MethodCase> {};

TEST(MethodTableOrder, RegisteredMethodsAreTheseInThisOrder) {
  ScriptSession session;
  ASSERT_EQ(session.klass.methods.size(), std::size(kMethods));
  for (std::size_t i = 0; i < std::size(kMethods); ++i)
    EXPECT_EQ(session.klass.methods[i].declaration.name, kMethods[i].method) << "row " << i + 1;
}

// Each row runs in a session of its own: check the declaration, set the fake's reply, build one
// word for each letter, call the handler once, then compare the recorded call, the script's
// variables, the released strings and the status properties.
TEST_P(MethodTable, ReachesItsEntryWithTheScriptsWordsAndWritesBack) {
  const MethodCase& c = GetParam();
  ScriptSession session;
  host::HostRuntime& host = session.host;
  const host::RegisteredMethod& method = session.method(c.method);
  const std::size_t count = std::strlen(c.parameters);

  // The declaration the host parsed agrees with what the method does.
  ASSERT_EQ(method.declaration.parameters.size(), count) << method.declarationText;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(method.declaration.parameters[i].type, declaredType(c.parameters[i])) << "parameter " << i + 1;
    EXPECT_EQ(method.declaration.parameters[i].byRef, declaredByRef(c.parameters[i])) << "parameter " << i + 1;
  }
  EXPECT_EQ(method.declaration.returnsInteger, c.returns != Returns::Nothing);

  FakeDriverControl& fake = fake::fakeDriver();
  // The result and the status word differ, so the returned word tells which of the two the handler
  // passed on.
  fake.next.result = kDriverResult;
  fake.next.ibsta = kDriverIbsta;
  fake.next.ibcntl = kBytesRead;
  std::memcpy(fake.next.outBytes, kOutBytes, sizeof kOutBytes);
  fake.next.outLength = sizeof kOutBytes;

  // Sized once and not grown afterwards, because the words hold addresses of members of its
  // elements and a reallocation would leave them dangling.
  std::vector<Argument> arguments(count);
  std::vector<abi::Word> words;
  for (std::size_t i = 0; i < count; ++i) {
    Argument& a = arguments[i];
    a.kind = c.parameters[i];
    const auto distinct = static_cast<std::int32_t>(0x01230000 + 0x100 * (&c - kMethods) + 0x11 * (i + 1));
    switch (a.kind) {
      case 'i':
        // Parameters at odd indexes take the opposite sign. The check widens the value to intptr_t
        // with its sign, so where a word is wider than 32 bits its upper half is compared too.
        a.integer = i % 2 ? -distinct : distinct;
        words.push_back(integerWord(a.integer));
        break;
      case 'a':
        // The upper half is filled with bits that must not reach the driver: at index 1 the script
        // passes 0x7A3100A1 and the driver has to receive 0xA1.
        a.integer = 0x7A310000 | (0xA0 + static_cast<std::int32_t>(i));
        words.push_back(integerWord(a.integer));
        break;
      case 'c':
        // A count follows its data or String parameter directly in every row, so the letter before
        // it decides the number. A 'c' in first place would make i - 1 wrap.
        a.integer = c.parameters[i - 1] == 'd' ? kSendCount : kReadCount;
        words.push_back(integerWord(a.integer));
        break;
      case 't':
        a.string = session.text(std::string("name-of-") + c.method);
        words.push_back(pointerWord(a.string));
        break;
      case 'd':
        a.string = session.text(kDataBytes);
        words.push_back(pointerWord(a.string));
        break;
      case 'l':
      case 'r': {
        a.block = session.memoryBlock(kBlockSize);
        const std::uint16_t list[] = {1, static_cast<std::uint16_t>(2 + i), 0xFFFF};
        if (a.kind == 'l') std::memcpy(host.memoryBlockBytes(a.block).data(), list, sizeof list);
        auto bytes = host.memoryBlockBytes(a.block);
        // Copied after the list is filled in and before the call. An address list must equal this
        // copy afterwards; a result array may differ from it only in its first eight bytes.
        a.blockBefore.assign(bytes.begin(), bytes.end());
        words.push_back(pointerWord(a.block));
        break;
      }
      case 'b':
      case 'B':
        a.stringVariable = session.stringVariable("old");
        words.push_back(pointerWord(a.stringVariable));
        break;
      default: words.push_back(pointerWord(&a.variable)); break;
    }
  }
  // Taken before the call, since the handler puts another string into the variable. It stays null
  // for methods without a BYREF String; no row has more than one, so the first found is enough.
  const abi::HostString oldString = [&] {
    for (const Argument& a : arguments)
      if (a.stringVariable != nullptr) return *a.stringVariable;
    return abi::HostString{};
  }();

  // Only the address is kept for a later comparison. The string is released during the call, so
  // this pointer must not be read through afterwards.
  const char* const oldText = host.bytes(oldString).data();

  const abi::Word returned = host::callHandler(method.handler, &session.instanceData, words);

  ASSERT_EQ(fake.callCount, 1);
  const FakeDriverCall& call = fake.calls[0];
  EXPECT_EQ(call.entry, static_cast<std::int32_t>(c.entry)) << "reached " << abi::kDriverEntries[call.entry].name;
  // Fatal, because the loop below reads one recorded word for each parameter.
  ASSERT_EQ(call.argumentCount, static_cast<std::int32_t>(count));

  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "parameter " << i + 1 << " (" << arguments[i].kind << ")");
    Argument& a = arguments[i];
    const std::intptr_t word = call.words[i];
    switch (a.kind) {
      case 'i':
      case 'c': EXPECT_EQ(word, static_cast<std::intptr_t>(a.integer)); break;
      case 'a': EXPECT_EQ(word, 0xA0 + static_cast<std::intptr_t>(i)); break;
      case 't': {
        const std::string_view text = host.bytes(a.string);
        // Equal addresses prove that the handler passed the host's memory itself; a copy with the
        // same text would fail here.
        EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(text.data())) << "the host's own text, in place";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.sentBytes), call.sentByteCount), text);
        break;
      }
      case 'd':
        EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(host.bytes(a.string).data())) << "the host's own bytes";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.sentBytes), call.sentByteCount),
                  kDataBytes.substr(0, kSendCount));
        break;
      case 'l':
      case 'r': {
        auto bytes = host.memoryBlockBytes(a.block);
        EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(bytes.data())) << "the block's data, in place";
        std::vector<std::uint8_t> expected = a.blockBefore;
        if (a.kind == 'r') std::memcpy(expected.data(), kOutBytes, sizeof kOutBytes);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
        break;
      }
      case '1':
      case '2':
      case '4':
        EXPECT_NE(word, 0);
        // Handing over the script's Integer itself would let a narrow write change only part of
        // it. The widened value has to be stored after the call.
        EXPECT_NE(word, reinterpret_cast<std::intptr_t>(&a.variable)) << "a local of the driver's width";
        EXPECT_EQ(a.variable, signExtended(static_cast<std::size_t>(a.kind - '0')));
        break;
      case 'v': {
        EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(&a.variable)) << "the script's own variable";
        std::int32_t written;
        std::memcpy(&written, kOutBytes, 4);
        EXPECT_EQ(a.variable, written);
        break;
      }
      case 'b':
        EXPECT_NE(word, 0);
        EXPECT_NE(word, reinterpret_cast<std::intptr_t>(oldText)) << "a work buffer";
        // Four bytes are expected, the count the fake reported, although six were asked for.
        EXPECT_EQ(session.bytesOf(*a.stringVariable), outBytes(kBytesRead));
        break;
      case 'B':
        ASSERT_NE(*a.stringVariable, oldString);
        EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(host.bytes(*a.stringVariable).data()))
            << "the new string's own text area";
        // Here the length is the six bytes asked for, not the four reported: the string is made
        // before the driver is called, and the driver writes into it.
        EXPECT_EQ(session.bytesOf(*a.stringVariable), outBytes(kReadCount));
        break;
    }
  }
  if (oldString != nullptr) {
    EXPECT_EQ(host.referenceCount(oldString), 0) << "the old string is released";
    // A count of zero references alone would not show a second release; the log must name the old
    // string exactly once.
    EXPECT_EQ(std::count(host.unlockLog().begin(), host.unlockLog().end(), oldString), 1);
  }
  EXPECT_EQ(host.invalidReleases(), 0u);

  if (c.returns == Returns::DriverResult) {
    EXPECT_EQ(static_cast<std::int32_t>(returned), kDriverResult);
  } else if (c.returns == Returns::Ibsta) {
    EXPECT_EQ(static_cast<std::int32_t>(returned), kDriverIbsta);
  }
  // Checked for every method, including those that return nothing, whose outcome a script can
  // learn only from these properties. ibcnt and ibcntl both follow the single count set in the
  // fake.
  EXPECT_EQ(session.integerProperty("ibsta"), kDriverIbsta);
  EXPECT_EQ(session.integerProperty("ibcnt"), kBytesRead);
  EXPECT_EQ(session.integerProperty("ibcntl"), kBytesRead);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, MethodTable, testing::ValuesIn(kMethods),
                         [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.method); });

}  // namespace
}  // namespace orvane::test
