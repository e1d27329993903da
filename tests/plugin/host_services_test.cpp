// The value operations over host strings and MemoryBlocks, and the service
// slots beneath them, against the stand-in host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/runtime/host_runtime.h"
#include "hostaccess/host_services.h"
#include "plugin/plugin_entry.h"

namespace orvane::test {
namespace {

using host::Service;

class HostServices : public testing::Test {
 protected:
  void SetUp() override { REALPluginMain(host.resolver()); }
  // Drops what references remain. A string a test has already released reads as count 0 and is
  // passed over, so keeping it is harmless.
  void TearDown() override {
    for (abi::HostString string : made)
      while (host.referenceCount(string) > 0) host.release(string);
  }
  // Returns its argument so it can wrap the expression that makes the string. It adds no
  // reference.
  abi::HostString keep(abi::HostString string) {
    made.push_back(string);
    return string;
  }
  host::HostRuntime& host = host::HostRuntime::instance();
  std::vector<abi::HostString> made;
};

// A plain TEST on purpose: the fixture would run the entry and supply a resolver. Zero lookups
// shows that the null did not come from the host.
TEST(HostServicesWithoutResolver, EveryLookupGivesNull) {
  EXPECT_EQ(hostaccess::resolveHostService("REALBuildString"), nullptr);
  EXPECT_EQ(hostaccess::buildHostString("x", 1), nullptr);
  EXPECT_EQ(host::HostRuntime::instance().service(Service::REALBuildString).lookups, 0);
}

TEST_F(HostServices, TextOfNullIsTheEmptyText) {
  const char* text = hostaccess::hostStringText(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 0u);
}

// The second word points at the buffer, and the text starts one byte in: a buffer at 0x1000 gives
// text at 0x1001.
TEST_F(HostServices, TextBeginsOneByteAfterTheBufferInTheSecondWord) {
  const abi::HostString string = keep(host.makeString("hello"));
  const auto* words = reinterpret_cast<const abi::Word*>(string);
  EXPECT_EQ(hostaccess::hostStringText(string), reinterpret_cast<const char*>(words[1]) + 1);
  EXPECT_STREQ(hostaccess::hostStringText(string), "hello");
}

// A null pointer is accepted when the length is 0, and the service is still called once rather
// than null being returned early.
TEST_F(HostServices, BuildWithZeroBytesAsksForAnEmptyString) {
  const abi::HostString string = keep(hostaccess::buildHostString(nullptr, 0));
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(host.bytes(string).size(), 0u);
  EXPECT_EQ(host.service(Service::REALBuildString).calls, 1);
}

// The length 7 is given both times because the first byte is zero, where a C string would already
// end.
TEST_F(HostServices, BuildCopiesZeroBytesAndBytesAbove127Unchanged) {
  const std::string bytes("\0\x01\x7F\x80\xFE\xFF\0", 7);
  const abi::HostString string = keep(hostaccess::buildHostString(bytes.data(), 7));
  EXPECT_EQ(std::string(host.bytes(string)), bytes);
}

// A failed lookup is not remembered but a successful one is: two misses and one hit make 3
// lookups, and the fourth build uses the filled slot.
TEST_F(HostServices, BuildWithoutTheServiceGivesNullAndAsksAgainNextTime) {
  host.service(Service::REALBuildString).offered = false;
  EXPECT_EQ(hostaccess::buildHostString("ab", 2), nullptr);
  EXPECT_EQ(hostaccess::buildHostString("ab", 2), nullptr);
  EXPECT_EQ(host.service(Service::REALBuildString).lookups, 2);
  host.service(Service::REALBuildString).offered = true;
  EXPECT_NE(keep(hostaccess::buildHostString("ab", 2)), nullptr);
  keep(hostaccess::buildHostString("ab", 2));
  EXPECT_EQ(host.service(Service::REALBuildString).lookups, 3);
}

TEST_F(HostServices, ReplacingANullVariableReleasesNothing) {
  abi::HostString variable = nullptr;
  const abi::HostString replacement = keep(host.makeString("new"));
  hostaccess::replaceByRefString(&variable, replacement);
  EXPECT_EQ(variable, replacement);
  EXPECT_TRUE(host.unlockLog().empty());
}

// The variable takes over the caller's reference to the new string, so that count stays 1 while
// the old one falls to 0.
TEST_F(HostServices, ReplacingReleasesTheOldStringExactlyOnceFirst) {
  abi::HostString variable = keep(host.makeString("old"));
  const abi::HostString old = variable;
  const abi::HostString replacement = keep(host.makeString("new"));
  hostaccess::replaceByRefString(&variable, replacement);
  EXPECT_EQ(variable, replacement);
  EXPECT_EQ(host.unlockLog(), std::vector<abi::HostString>{old});
  EXPECT_EQ(host.referenceCount(old), 0);
  EXPECT_EQ(host.referenceCount(replacement), 1);
}

// The old string keeps its single reference here, which is left for TearDown to drop.
TEST_F(HostServices, ReplacingWithoutUnlockStillStoresTheNewString) {
  host.service(Service::REALUnlockString).offered = false;
  abi::HostString variable = keep(host.makeString("old"));
  const abi::HostString old = variable;
  hostaccess::replaceByRefString(&variable, keep(host.makeString("new")));
  EXPECT_STREQ(hostaccess::hostStringText(variable), "new");
  EXPECT_EQ(host.referenceCount(old), 1) << "not released";
}

// Null is answered before the service is even looked up, hence 0 for lookups as well as calls.
TEST_F(HostServices, BlockPointerOfNullAsksNoHost) {
  EXPECT_EQ(hostaccess::memoryBlockGetPtr(nullptr), nullptr);
  EXPECT_EQ(host.service(Service::memoryBlockGetPtr).lookups, 0);
  EXPECT_EQ(host.service(Service::memoryBlockGetPtr).calls, 0);
}

TEST_F(HostServices, BlockPointerIsTheBlocksData) {
  const abi::HostObject block = host.makeMemoryBlock(12);
  EXPECT_EQ(hostaccess::memoryBlockGetPtr(block), host.memoryBlockBytes(block).data());
  // Blocks are not in the list that TearDown walks, so each test releases its own.
  host.releaseMemoryBlock(block);
}

TEST_F(HostServices, BlockPointerWithoutTheServiceIsNull) {
  host.service(Service::memoryBlockGetPtr).offered = false;
  const abi::HostObject block = host.makeMemoryBlock(12);
  EXPECT_EQ(hostaccess::memoryBlockGetPtr(block), nullptr);
  host.releaseMemoryBlock(block);
}

}  // namespace
}  // namespace orvane::test
