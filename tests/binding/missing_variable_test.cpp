// A driver without user_iberr: the library is released at once, the status
// is the load-failure status, and the next call loads it again.
#include <gtest/gtest.h>

#include "driver/driver_binding.h"
#include "platform/library_loader.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using driver::driverStatus;

TEST(BindingMissingVariable, ReleasesTheLibraryAndTriesAgainNextCall) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    driverStatus() = {0x2100, 6, 40, 40};
    EXPECT_EQ(driver::ibclr(1), 32768);
    EXPECT_FALSE(driver::entryFound(abi::EntryId::ibclr));
    EXPECT_EQ(driverStatus().ibsta, 32768);
    EXPECT_EQ(driverStatus().iberr, 0);
    // The code of the failed lookup, as it stood before the release.
    EXPECT_EQ(driverStatus().ibcnt, static_cast<std::int32_t>(platform::kErrorEntryNotFound));
    EXPECT_EQ(driverStatus().ibcntl, static_cast<std::int32_t>(platform::kErrorEntryNotFound));
    EXPECT_EQ(fake::fakeDriverLoads(), attempt) << "one load per call";
    EXPECT_EQ(fake::fakeDriverReleases(), attempt) << "released again each time";
  }
}

TEST(BindingMissingVariable, EveryFormGivesItsFallback) {
  EXPECT_EQ(driver::ibdev(0, 1, 0, 13, 1, 0), -1);
  EXPECT_EQ(driver::ThreadIbsta(), static_cast<std::int32_t>(0xDDDDDEADu));
  driver::SendIFC(0);
  EXPECT_EQ(driverStatus().ibsta, 32768);
  EXPECT_EQ(driver::ibwrt(1, "x", 1), 32768);
  EXPECT_EQ(fake::fakeDriverReleases(), fake::fakeDriverLoads());
}

}  // namespace
}  // namespace orvane::test
