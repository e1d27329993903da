// The entry against a resolver of this file's own, whose services record
// into fixed storage: the module's registration alone is observed, and a
// second resolver can take the first one's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "abi/host_records.h"
#include "host/runtime/host_runtime.h"
#include "hostaccess/host_services.h"
#include "plugin/plugin_entry.h"

// Every allocation of this program is counted.
namespace {
int allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace orvane::test {
namespace {

struct OwnHost {
  const char* asked[32] = {};
  int askedCount = 0;
  std::int32_t versions[8] = {};
  int versionCount = 0;
  const abi::ClassDefinition* registered[8] = {};
  int registeredCount = 0;
} own;

int timesAsked(std::string_view name) {
  int times = 0;
  for (int i = 0; i < own.askedCount; ++i) times += name == own.asked[i];
  return times;
}

void ORVANE_HOST_CALL announce(std::int32_t version) {
  if (own.versionCount < 8) own.versions[own.versionCount++] = version;
}
void ORVANE_HOST_CALL registerClass(const abi::ClassDefinition* definition) {
  if (own.registeredCount < 8) own.registered[own.registeredCount++] = definition;
}

// Offers the two services the entry uses; every name asked for is kept.
void* ORVANE_HOST_CALL ownResolver(const char* name) {
  if (own.askedCount < 32) own.asked[own.askedCount++] = name;
  if (std::strcmp(name, "RegisterPluginVersion") == 0) return reinterpret_cast<void*>(&announce);
  if (std::strcmp(name, "PluginRegisterClass") == 0) return reinterpret_cast<void*>(&registerClass);
  return nullptr;
}

TEST(OwnResolver, RegistrationAllocatesNothingAndHandsOverOneStaticRecord) {
  const int before = allocations;
  REALPluginMain(&ownResolver);
  REALPluginMain(&ownResolver);
  EXPECT_EQ(allocations, before);
  ASSERT_EQ(own.versionCount, 2);
  EXPECT_EQ(own.versions[0], 6);
  EXPECT_EQ(own.versions[1], 6);
  ASSERT_EQ(own.registeredCount, 2);
  ASSERT_NE(own.registered[0], nullptr);
  EXPECT_EQ(own.registered[0], own.registered[1]) << "one record, not a copy per run";
  EXPECT_EQ(timesAsked("RegisterPluginVersion"), 2);
  EXPECT_EQ(timesAsked("PluginRegisterClass"), 1);
  EXPECT_EQ(own.askedCount, 3);
}

// A later run of the entry replaces the resolver: what is still to be looked
// up is asked of the new one, while slots found through the old one stay.
TEST(OwnResolver, ALaterResolverReplacesTheFirstAndTheFoundSlotsStay) {
  host::HostRuntime& host = host::HostRuntime::instance();
  REALPluginMain(host.resolver());
  ASSERT_EQ(host.registeredClasses.size(), 1u);

  REALPluginMain(&ownResolver);
  ASSERT_EQ(own.versionCount, 1) << "the version is announced through the new resolver";
  EXPECT_EQ(own.registeredCount, 0);
  EXPECT_EQ(timesAsked("PluginRegisterClass"), 0) << "the slot keeps the first host's service";
  EXPECT_EQ(host.registeredClasses.size(), 2u);
  EXPECT_EQ(host.service(host::Service::RegisterPluginVersion).lookups, 1);

  EXPECT_EQ(hostaccess::buildHostString("ab", 2), nullptr) << "the new resolver has no such service";
  EXPECT_EQ(timesAsked("REALBuildString"), 1);
  EXPECT_EQ(host.service(host::Service::REALBuildString).lookups, 0);
}

}  // namespace
}  // namespace orvane::test
