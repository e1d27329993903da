// The library appears on the search path while the program runs: the next
// call loads it without any other action.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver_binding.h"
#include "platform/library_loader.h"
#include "tests/binding/test_folders.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

using driver::driverStatus;

TEST(BindingLateLibrary, LoadsOnTheFirstCallAfterTheLibraryAppears) {
  const std::filesystem::path installed = driverSearchFolder() / abi::kDriverLibraryName;
  std::filesystem::remove(installed);  // left by an earlier run

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(driver::ibsic(0), 32768);
    EXPECT_EQ(driverStatus().ibcnt, static_cast<std::int32_t>(platform::kErrorModuleNotFound));
    EXPECT_FALSE(driver::entryFound(abi::EntryId::ibsic));
  }
  EXPECT_EQ(fake::fakeDriverLoads(), 0);

  std::filesystem::copy_file(fakeDriverFile(), installed);
  FakeDriverControl& fake = fake::fakeDriver();
  fake.next.result = 0x0100;
  fake.next.ibsta = 0x0100;
  fake.next.ibcntl = 3;
  EXPECT_EQ(driver::ibsic(0), 0x0100);
  EXPECT_TRUE(driver::entryFound(abi::EntryId::ibsic));
  EXPECT_EQ(driverStatus().ibsta, 0x0100);
  EXPECT_EQ(driverStatus().ibcnt, 3);
  EXPECT_EQ(fake.callsPerEntry[static_cast<std::size_t>(abi::EntryId::ibsic)], 1);
  EXPECT_EQ(fake::fakeDriverLoads(), 1);
  // The copy stays: a loaded library cannot be removed on Windows; the next run removes it first.
}

}  // namespace
}  // namespace orvane::test
