// The stand-in host's own behaviour: declaration syntax, string records,
// MemoryBlocks and the resolver's service switches.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>

#include "host/runtime/host_runtime.h"

namespace orvane::host {
namespace {

// Checks the two declaration parsers against tables, then exercises the host's strings, services
// and memory blocks. The parser tests keep no state. The others share HostRuntime::instance(), so
// tests give back the strings they make, as some compare liveStrings() with zero. Services are
// reached by the path a plugin takes: a name goes to the resolver, the address it returns is cast
// to the service's type and called, and the result is checked through the host's own accessors.
struct MethodCase {
  const char* text;
  const char* name;
  std::vector<Parameter> parameters;
  bool returnsInteger;
};

TEST(MethodDeclaration, ParsesParametersTypesByRefAndResult) {
  // Spacing and case vary on purpose: PPollConfig has a space before its closing parenthesis, and
  // "BYREF rd as String" must give {"rd", String, true}.
  const MethodCase cases[] = {
      {"ibclr(ud as Integer) as Integer", "ibclr", {{"ud", ValueType::Integer, false}}, true},
      {"SendIFC(id as Integer)", "SendIFC", {{"id", ValueType::Integer, false}}, false},
      {"PPollConfig(id as Integer, addr as Integer, limit as Integer, controlVar as Integer )",
       "PPollConfig",
       {{"id", ValueType::Integer, false},
        {"addr", ValueType::Integer, false},
        {"limit", ValueType::Integer, false},
        {"controlVar", ValueType::Integer, false}},
       false},
      {"ibrd(ud as Integer, BYREF rd as String, cnt as Integer) as Integer",
       "ibrd",
       {{"ud", ValueType::Integer, false}, {"rd", ValueType::String, true}, {"cnt", ValueType::Integer, false}},
       true},
      {"AllSpoll(id as Integer, addr as MemoryBlock, result as MemoryBlock)",
       "AllSpoll",
       {{"id", ValueType::Integer, false},
        {"addr", ValueType::MemoryBlock, false},
        {"result", ValueType::MemoryBlock, false}},
       false},
      {"Reset()", "Reset", {}, false},
  };
  for (const MethodCase& c : cases) {
    // Adds the declaration to any failure below, since the comparisons print only the values that
    // differ.
    SCOPED_TRACE(c.text);
    std::string error;
    auto parsed = parseMethodDeclaration(c.text, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->returnsInteger, c.returnsInteger);
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected count.
    ASSERT_EQ(parsed->parameters.size(), c.parameters.size());
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
      EXPECT_EQ(parsed->parameters[i].name, c.parameters[i].name);
      EXPECT_EQ(parsed->parameters[i].type, c.parameters[i].type);
      EXPECT_EQ(parsed->parameters[i].byRef, c.parameters[i].byRef);
    }
  }
}

TEST(MethodDeclaration, RefusesWhatItCannotParse) {
  // One parameter more than a handler takes.
  const char* nineParameters =
      "f(a as Integer, b as Integer, c as Integer, d as Integer, e as Integer, f as Integer, g as Integer, "
      "h as Integer, i as Integer)";
  // Apart from the empty text, each entry departs from an accepted form in one way, such as a
  // missing "as", an unknown type, a repeated name, a String result or text after the end.
  const char* bad[] = {
      "",
      "ibclr",
      "ibclr(ud Integer) as Integer",
      "ibclr(ud as Double) as Integer",
      "ibclr(ud as Integer",
      "ibclr(ud as Integer) as String",
      "ibclr(ud as Integer, ud as Integer)",
      "ibclr(ud as Integer) as Integer junk",
      "f(BYREF m as MemoryBlock)",
      nineParameters,
  };
  for (const char* text : bad) {
    // A fresh string each round, so a message left by an earlier refusal cannot satisfy the check
    // that this one explains itself.
    std::string error;
    EXPECT_FALSE(parseMethodDeclaration(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ConstantDeclaration, ParsesDecimalNegativeAndHex) {
  // Hex is read as a 32-bit pattern: &hFFFFFFFF gives -1, while &h8000 stays 32768 and is not
  // sign-extended from 16 bits. The lowest value is written as a subtraction because 2147483648
  // does not fit an int.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"UNL_GPIB = &h3f", 63},   {"IbcWriteAdjust_GPIB = &h014", 20},  {"T30us_GPIB =  2", 2},
      {"ALL_SAD_GPIB = -1", -1}, {"NOADDR_GPIB = 65535", 65535},       {"BusEOI_GPIB = &h8000", 32768},
      {"X = &hFFFFFFFF", -1},    {"Y = -2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) {
    std::string error;
    auto parsed = parseConstantDeclaration(text, &error);
    ASSERT_TRUE(parsed) << text << ": " << error;
    EXPECT_EQ(parsed->value, value) << text;
  }
  // A caller that wants no message may pass null for the error, here on a parse that succeeds. The
  // name comes back without the space before the equals sign.
  EXPECT_EQ(parseConstantDeclaration("UNL_GPIB = &h3f", nullptr)->name, "UNL_GPIB");
}

TEST(ConstantDeclaration, RefusesBadValues) {
  // The range ends are tight: 2147483648 is one above the largest decimal, and &h123456789 has
  // nine digits where eight fill 32 bits.
  for (const char* text : {"X", "X =", "X = 12a", "X = &h", "X = &hG1", "X = 2147483648", "X = &h123456789", "= 1"}) {
    std::string error;
    EXPECT_FALSE(parseConstantDeclaration(text, &error)) << text;
  }
}

TEST(HostStrings, RecordLayoutAndReferenceCounts) {
  HostRuntime& host = HostRuntime::instance();
  // The length is given because the text holds a zero byte; without it the string would end after
  // "a".
  const std::string bytes("a\0b\xff", 4);
  abi::HostString s = host.makeString(bytes);
  // The plugin finds the text at the buffer in the record's second word, plus one.
  const auto* words = reinterpret_cast<const abi::Word*>(s);
  const char* text = reinterpret_cast<const char*>(words[1]) + 1;
  EXPECT_EQ(std::memcmp(text, bytes.data(), 4), 0);
  // A terminator follows the four counted bytes, so the text can also be read as a C string.
  EXPECT_EQ(text[4], '\0');
  EXPECT_EQ(host.bytes(s), bytes);
  // A new string starts with one reference: retain makes it two, the first release leaves it alive
  // and the second frees it.
  host.retain(s);
  EXPECT_EQ(host.referenceCount(s), 2);
  host.release(s);
  EXPECT_EQ(host.liveStrings(), 1u);
  host.release(s);
  EXPECT_EQ(host.liveStrings(), 0u);
  host.release(s);  // once too often
  EXPECT_EQ(host.invalidReleases(), 1u);
}

// A second release of a freed string must be caught, never taken for a
// release of the string the allocator would put at the same address next.
TEST(HostStrings, ASecondReleaseIsCaughtThoughAStringWasMadeSinceAndLeavesItAlone) {
  HostRuntime& host = HostRuntime::instance();
  // Taken as a starting value, so the test does not depend on invalid releases counted before it.
  const std::size_t invalid = host.invalidReleases();
  abi::HostString first = host.makeString("first");
  host.release(first);
  abi::HostString second = host.makeString("other");  // the same size as the first
  host.release(first);
  EXPECT_EQ(host.invalidReleases(), invalid + 1);
  EXPECT_EQ(host.referenceCount(second), 1);
  EXPECT_EQ(host.bytes(second), "other");
  host.release(second);
}

// Within one handler call, however many strings it frees, no freed address
// is handed out again before the call returns.
abi::HostString stringFreedEarly = nullptr;
// These live at namespace scope because the handler is a plain function and can capture nothing;
// the test sets one before the call and reads the other after it.
abi::HostString stringMadeLate = nullptr;
abi::Word ORVANE_HOST_CALL releasesOneStringTwice(void*) {
  HostRuntime& host = HostRuntime::instance();
  host.release(stringFreedEarly);
  // The <= frees kRetiredStringsKept + 1 strings, one more than that limit, so a limit applied
  // during the call would already have let go of the early string.
  for (std::size_t i = 0; i <= HostRuntime::kRetiredStringsKept; ++i) host.release(host.makeString("churn"));
  // Five characters, as in "early", so a reused address would be likely to show up here.
  stringMadeLate = host.makeString("late!");
  host.release(stringFreedEarly);
  return 0;
}

TEST(HostStrings, ASecondReleaseInTheSameHandlerCallIsAlwaysCaught) {
  HostRuntime& host = HostRuntime::instance();
  const std::size_t invalid = host.invalidReleases();
  stringFreedEarly = host.makeString("early");
  // Going through callHandler puts both releases and the churn between them inside one handler
  // call, the span the guarantee covers.
  callHandler(reinterpret_cast<abi::HandlerAddress>(&releasesOneStringTwice), nullptr, {});
  EXPECT_EQ(host.invalidReleases(), invalid + 1);
  EXPECT_EQ(host.bytes(stringMadeLate), "late!");
  EXPECT_EQ(host.referenceCount(stringMadeLate), 1);
  host.release(stringMadeLate);
  EXPECT_EQ(host.liveStrings(), 0u);
}

TEST(HostServices, ResolverSwitchesAndCounts) {
  HostRuntime& host = HostRuntime::instance();
  abi::HostResolver resolve = host.resolver();
  // Two lookups give null and the third finds the service; lookups counts the failed ones too,
  // hence 3.
  host.service(Service::REALBuildString).failuresBeforeFound = 2;
  EXPECT_EQ(resolve("REALBuildString"), nullptr);
  EXPECT_EQ(resolve("REALBuildString"), nullptr);
  auto build = reinterpret_cast<abi::BuildStringService>(resolve("REALBuildString"));
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(host.service(Service::REALBuildString).lookups, 3);
  abi::HostString s = build(nullptr, 3);
  // A null source with a count of 3 is no error: it gives three zero bytes.
  EXPECT_EQ(host.bytes(s), std::string(3, '\0'));
  EXPECT_EQ(build(nullptr, -1), nullptr);
  host.service(Service::memoryBlockGetPtr).offered = false;
  EXPECT_EQ(resolve("memoryBlockGetPtr"), nullptr);
  EXPECT_EQ(resolve("realbuildstring"), nullptr);  // names are exact
  // Only the misspelt name counts as unknown; a service switched off is still a known name.
  EXPECT_EQ(host.unknownLookups(), 1);
  host.release(s);
}

// A host service must not throw into the module: a string the host cannot
// make is null, whatever the count.
TEST(HostServices, BuildStringBeyondWhatTheHostHoldsGivesNull) {
  HostRuntime& host = HostRuntime::instance();
  auto build = reinterpret_cast<abi::BuildStringService>(host.resolver()("REALBuildString"));
  ASSERT_NE(build, nullptr);
  const std::size_t before = host.liveStrings();
  EXPECT_EQ(build(nullptr, std::numeric_limits<std::int32_t>::max()), nullptr);
  // One byte past the limit, the smallest length that must be refused.
  EXPECT_EQ(build(nullptr, static_cast<std::int32_t>(kLargestHostString + 1)), nullptr);
  EXPECT_EQ(host.liveStrings(), before);
  // Called directly, the host reports the same length by throwing; the service has to turn that
  // into null.
  EXPECT_THROW(host.makeString(nullptr, kLargestHostString + 1), std::bad_alloc);
}

TEST(MemoryBlocks, DataAddressThroughTheService) {
  HostRuntime& host = HostRuntime::instance();
  abi::HostObject block = host.makeMemoryBlock(4);
  auto pointer = reinterpret_cast<abi::MemoryBlockPointerService>(host.resolver()("memoryBlockGetPtr"));
  ASSERT_NE(pointer, nullptr);
  auto* data = static_cast<std::uint8_t*>(pointer(block));
  // The service must give the block's own storage, not a copy, or the write below would not show
  // in memoryBlockBytes.
  ASSERT_EQ(data, host.memoryBlockBytes(block).data());
  // Index 3 is the last byte of a block of four.
  data[3] = 0xAB;
  EXPECT_EQ(host.memoryBlockBytes(block)[3], 0xAB);
  EXPECT_EQ(host.memoryBlockBytes(block).size(), 4u);
  host.releaseMemoryBlock(block);
  // A released block reads as empty.
  EXPECT_TRUE(host.memoryBlockBytes(block).empty());
}

}  // namespace
}  // namespace orvane::host
