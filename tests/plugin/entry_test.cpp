// REALPluginMain and the class definition record, as the host sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/driver_status.h"
#include "host/runtime/host_runtime.h"
#include "plugin/plugin_entry.h"
#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using host::Service;

// One object shared by the whole process. The tests that expect exact counts need its counters at
// zero and the plugin's service slots unfilled when they start.
host::HostRuntime& host() { return host::HostRuntime::instance(); }

// Compared before and after an action to show that it called no service. The loop relies on the
// Service values running from 0 without gaps.
int totalServiceCalls() {
  int calls = 0;
  for (std::size_t i = 0; i < host::kServiceCount; ++i) calls += host().service(static_cast<Service>(i)).calls;
  return calls;
}
// Starts from the lookups of unknown names, so that a request under a wrong name is counted too.
int totalLookups() {
  int lookups = host().unknownLookups();
  for (std::size_t i = 0; i < host::kServiceCount; ++i) lookups += host().service(static_cast<Service>(i)).lookups;
  return lookups;
}

TEST(Entry, ResolverWithoutServicesStillClearsTheStatus) {
  // With nothing offered, the entry can neither announce nor register, and it must cope with both
  // lookups failing.
  for (std::size_t i = 0; i < host::kServiceCount; ++i) host().service(static_cast<Service>(i)).offered = false;
  // Four different values, so that a cleared or swapped field shows: ibsta and iberr must become 0
  // while ibcnt keeps 7 and ibcntl keeps 8.
  driver::driverStatus() = {5, 6, 7, 8};
  REALPluginMain(host().resolver());
  EXPECT_TRUE(host().announcedVersions.empty());
  EXPECT_TRUE(host().registeredClasses.empty());
  EXPECT_EQ(driver::driverStatus().ibsta, 0);
  EXPECT_EQ(driver::driverStatus().iberr, 0);
  EXPECT_EQ(driver::driverStatus().ibcnt, 7) << "the counts are not the entry's";
  EXPECT_EQ(driver::driverStatus().ibcntl, 8);
}

TEST(Entry, AnnouncesVersion6OnceAndRegistersTheRecordOnce) {
  REALPluginMain(host().resolver());
  // Comparing the whole list checks the number of announcements along with the version.
  EXPECT_EQ(host().announcedVersions, std::vector<std::int32_t>{6});
  EXPECT_EQ(host().service(Service::RegisterPluginVersion).calls, 1);
  ASSERT_EQ(host().registeredClasses.size(), 1u);
  EXPECT_EQ(host().service(Service::PluginRegisterClass).calls, 1);
  EXPECT_NE(host().registeredClasses[0], nullptr);
}

TEST(Entry, StatusWordsReadZeroBeforeAnyMethodCall) {
  ScriptSession session;
  for (const char* name : {"ibsta", "iberr", "ibcnt", "ibcntl"}) EXPECT_EQ(session.integerProperty(name), 0) << name;
}

// Startup asks only for what it calls itself. The services for strings and memory blocks are
// looked up when a method first needs them.
TEST(Entry, LooksUpOnlyTheTwoServicesItUses) {
  REALPluginMain(host().resolver());
  EXPECT_EQ(host().service(Service::RegisterPluginVersion).lookups, 1);
  EXPECT_EQ(host().service(Service::PluginRegisterClass).lookups, 1);
  EXPECT_EQ(host().service(Service::REALBuildString).lookups, 0) << "slots fill on first use";
  EXPECT_EQ(host().service(Service::REALUnlockString).lookups, 0);
  EXPECT_EQ(host().service(Service::memoryBlockGetPtr).lookups, 0);
  EXPECT_EQ(host().unknownLookups(), 0);
}

// The session has already run the entry once, so this second run makes two announcements and two
// registrations. The lookups differ: RegisterPluginVersion is asked for on each run (2), while
// PluginRegisterClass is kept from the first (1).
TEST(Entry, RunningAgainAnnouncesAndRegistersAnewAndKeepsTheSlots) {
  ScriptSession session;
  session.stateString();
  EXPECT_EQ(host().service(Service::REALBuildString).lookups, 1);
  // Set by hand after the session has started, so that the zeros below can only come from the
  // second run.
  driver::driverStatus() = {0x8000, 3, 126, 126};
  REALPluginMain(host().resolver());
  EXPECT_EQ(host().announcedVersions, (std::vector<std::int32_t>{6, 6}));
  EXPECT_EQ(host().registeredClasses.size(), 2u);
  EXPECT_EQ(host().service(Service::RegisterPluginVersion).lookups, 2) << "asked afresh on each run";
  EXPECT_EQ(host().service(Service::PluginRegisterClass).lookups, 1) << "kept in its slot";
  EXPECT_EQ(driver::driverStatus().ibsta, 0);
  EXPECT_EQ(driver::driverStatus().iberr, 0);
  session.stateString();
  EXPECT_EQ(host().service(Service::REALBuildString).lookups, 1) << "a found service is never asked for again";
}

// The record is an array of words in which texts, tables and handlers are stored as addresses. The
// counts 5, 68 and 163 are repeated in the tests below and must change together with the tables.
TEST(ClassRecord, HoldsTheWordsTheHostReads) {
  ScriptSession session;
  const abi::Word* words = session.klass.record;
  EXPECT_EQ(words[abi::kClassVersion], 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(words[abi::kClassName]), "Orvane");
  EXPECT_EQ(words[abi::kClassSuperName], 0u);
  EXPECT_EQ(words[abi::kClassDataSize], 1u);
  EXPECT_EQ(words[abi::kClassSystemUse], 0u);
  EXPECT_NE(words[abi::kClassConstructor], 0u);
  EXPECT_NE(words[abi::kClassDestructor], 0u);
  EXPECT_NE(words[abi::kClassProperties], 0u);
  EXPECT_EQ(words[abi::kClassPropertyCount], 5u);
  EXPECT_NE(words[abi::kClassMethods], 0u);
  EXPECT_EQ(words[abi::kClassMethodCount], 68u);
  // Covers the whole run of words from kClassEvents to kClassAttributeCount, so a word put to use
  // in that range fails here.
  for (std::size_t word = abi::kClassEvents; word <= abi::kClassAttributeCount; ++word)
    EXPECT_EQ(words[word], 0u) << "word " << word << ": no events, interfaces or attributes";
  EXPECT_NE(words[abi::kClassConstants], 0u);
  EXPECT_EQ(words[abi::kClassConstantCount], 163u);
}

TEST(ClassRecord, PropertyRowsHaveOnlyNameTypeAndGetter) {
  ScriptSession session;
  const auto* rows = reinterpret_cast<const abi::Word*>(session.klass.record[abi::kClassProperties]);
  // Row 1 serves as the reference because row 0 is not one of the Integer rows. The words compared
  // are addresses, so equal wording in separate texts would not pass.
  const abi::Word integerType = rows[1 * abi::kPropertyEntryWords + abi::kPropertyTypeWord];
  for (std::size_t row = 0; row < 5; ++row) {
    const abi::Word* words = rows + row * abi::kPropertyEntryWords;
    SCOPED_TRACE(reinterpret_cast<const char*>(words[abi::kPropertyNameWord]));
    for (std::size_t word = 0; word < abi::kPropertyEntryWords; ++word) {
      const bool used =
          word == abi::kPropertyNameWord || word == abi::kPropertyTypeWord || word == abi::kPropertyGetterWord;
      // Works in both directions: the three used words must be filled, and every other word of the
      // row must be zero.
      EXPECT_EQ(words[word] != 0, used) << "word " << word;
    }
    if (row > 0) { EXPECT_EQ(words[abi::kPropertyTypeWord], integerType) << "the Integer rows share one text"; }
  }
}

TEST(ClassRecord, FirstAndLastRowsOfMethodsAndConstants) {
  ScriptSession session;
  const auto& methods = session.klass.methods;
  // Stops the test on a wrong count, so front() and back() are not taken from an empty list.
  ASSERT_EQ(methods.size(), 68u);
  EXPECT_EQ(methods.front().declarationText,
            "ibask(ud as Integer, option as Integer, BYREF value as Integer) as Integer");
  EXPECT_EQ(methods.back().declarationText, "WaitSRQ(id as Integer, BYREF result as Integer)");
  const auto& constants = session.klass.constants;
  ASSERT_EQ(constants.size(), 163u);
  EXPECT_EQ(constants.front().declarationText, "UNL_GPIB = &h3f");
  EXPECT_EQ(constants.back().declarationText, "MAX_LOCKSHARENAME_LENGTH_GPIB = 64");
  const auto* rows = reinterpret_cast<const abi::Word*>(session.klass.record[abi::kClassMethods]);
  for (std::size_t row = 0; row < 68; ++row)
    EXPECT_EQ(rows[row * abi::kMethodEntryWords + 1], 0u) << "no setter handler";
}

TEST(ClassRecord, InstancesComeAndGoWithoutAnyEffect) {
  ScriptSession session;
  driver::driverStatus() = {0x0100, 2, 3, 3};
  // Taken after the session is set up, because startup itself looks up and calls services.
  const int calls = totalServiceCalls(), lookups = totalLookups();
  // One byte for each instance, matching the data size of 1 in the class record. The 50 rounds
  // build and destroy 800 instances in all.
  unsigned char instances[16] = {};
  for (int round = 0; round < 50; ++round)
    for (unsigned char& instance : instances) {
      session.klass.constructor(&instance);
      session.klass.destructor(&instance);
    }
  EXPECT_EQ(totalServiceCalls(), calls);
  EXPECT_EQ(totalLookups(), lookups);
  EXPECT_EQ(driver::driverStatus().ibsta, 0x0100);
  EXPECT_EQ(driver::driverStatus().iberr, 2);
  EXPECT_EQ(fake::fakeDriverLoads(), 0) << "the driver is not loaded";
  for (unsigned char instance : instances) EXPECT_EQ(instance, 0) << "instance data is never touched";
}

// Startup, a read into a string variable, an address list in a memory block and the state string
// together need all five services. A service left out would show 0 lookups, and one not kept after
// its first use would show more than 1.
TEST(HostServiceNames, OnlyTheFiveExactNamesAreAskedFor) {
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  // Prepares the answer to the next driver call, so it must come before ibrd: two bytes arrive
  // where four were asked for.
  fake.next.ibcntl = 2;
  fake.next.outLength = 2;
  abi::HostString* variable = session.stringVariable("old");
  session.callInteger("ibrd", {integerWord(1), pointerWord(variable), integerWord(4)});
  session.call("TriggerList", {integerWord(0), pointerWord(session.memoryBlock(8))});
  session.stateString();
  EXPECT_EQ(host().unknownLookups(), 0);
  for (std::size_t i = 0; i < host::kServiceCount; ++i)
    EXPECT_EQ(host().service(static_cast<Service>(i)).lookups, 1) << host::serviceName(static_cast<Service>(i));
}

TEST(HostServiceLookup, RepeatedUntilFoundAndNeverAfter) {
  // Set before the session starts, but startup does not ask for REALBuildString, so both failures
  // are still to come when the property is read.
  host().service(Service::REALBuildString).failuresBeforeFound = 2;
  ScriptSession session;
  // Without the service no string can be built, and the property gives 0. The failure is not
  // remembered: the next read asks again, which makes two lookups.
  EXPECT_EQ(session.property("StateString"), 0u);
  EXPECT_EQ(session.property("StateString"), 0u);
  EXPECT_EQ(host().service(Service::REALBuildString).lookups, 2);
  const auto found = reinterpret_cast<abi::HostString>(session.property("StateString"));
  ASSERT_NE(found, nullptr);
  // The property hands over a string that the caller must release. It came from the third lookup,
  // and the two later reads leave the count at 3.
  host().release(found);
  session.stateString();
  session.stateString();
  EXPECT_EQ(host().service(Service::REALBuildString).lookups, 3);
}

}  // namespace
}  // namespace orvane::test
