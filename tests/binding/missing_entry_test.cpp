// A driver without ibwrtkey: that operation fails every time, every other
// works, and the library is loaded once.
#include <gtest/gtest.h>

#include "driver/driver_binding.h"
#include "platform/library_loader.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using driver::driverStatus;

void expectEntryNotFound() {
  EXPECT_EQ(driverStatus().ibsta, 32768);
  EXPECT_EQ(driverStatus().iberr, 0);
  EXPECT_EQ(driverStatus().ibcnt, static_cast<std::int32_t>(platform::kErrorEntryNotFound));
  EXPECT_EQ(driverStatus().ibcntl, static_cast<std::int32_t>(platform::kErrorEntryNotFound));
}

TEST(BindingMissingEntry, FailsThatEntryEachTimeAndServesTheOthers) {
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next.result = 0x2100;
  fake.next.ibsta = 0x2100;  // END and CMPL
  fake.next.iberr = 6;
  fake.next.ibcntl = 17;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(driver::ibwrt(1, "abc", 3), 0x2100);
    EXPECT_TRUE(driver::entryFound(abi::EntryId::ibwrt));
    EXPECT_EQ(driverStatus().ibsta, 0x2100);
    EXPECT_EQ(driverStatus().ibcnt, 17);

    // The failure replaces the whole status word: END and CMPL are gone.
    EXPECT_EQ(driver::ibwrtkey(1, 2, 3), 32768) << "round " << round;
    EXPECT_FALSE(driver::entryFound(abi::EntryId::ibwrtkey));
    expectEntryNotFound();
  }
  EXPECT_EQ(fake.callsPerEntry[static_cast<std::size_t>(abi::EntryId::ibwrt)], 3);
  EXPECT_EQ(fake.callCount, 3);
  EXPECT_EQ(fake::fakeDriverLoads(), 1);
  EXPECT_EQ(fake::fakeDriverReleases(), 0);
}

TEST(BindingMissingEntry, TheModuleLoadsTheLibraryOnce) {
  // No access of the test's own before the module's calls: the counts are the module's.
  driver::ibwrtkey(1, 2, 3);
  driver::ibclr(1);
  driver::ibloc(1);
  driver::ibwrtkey(1, 2, 3);
  expectEntryNotFound();
  EXPECT_EQ(fake::fakeDriverLoads(), 1);
  EXPECT_EQ(fake::fakeDriverReleases(), 0);
  EXPECT_EQ(fake::fakeDriver().callCount, 2);
}

// Loads that the module takes but never uses leave the library's reference
// count above one, which a count of loads cannot see: drop the module's one
// reference and the library must go.
TEST(BindingMissingEntry, TheModuleHoldsASingleReferenceToTheLibrary) {
  driver::ibclr(1);
  driver::ibwrtkey(1, 2, 3);
  driver::ibloc(1);
  driver::ibwrtkey(1, 2, 3);
  driver::ibwrt(1, "x", 1);
  ASSERT_EQ(fake::fakeDriverLoads(), 1);
  const platform::LibraryHandle library = platform::loadSystemLibrary(abi::kDriverLibraryName);
  ASSERT_NE(library, nullptr);
  platform::releaseLibrary(library);
  EXPECT_EQ(fake::fakeDriverReleases(), 0) << "the module's reference keeps the library";
  // From here on the module's handle is stale; nothing calls the module again.
  platform::releaseLibrary(library);
  EXPECT_EQ(fake::fakeDriverReleases(), 1) << "the module holds more than one reference";
}

}  // namespace
}  // namespace orvane::test
