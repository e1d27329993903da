// No GPIB-32.DLL on the search path: every operation gives its form's
// fallback with the load-failure status, and tries the load again each time.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/driver_binding.h"
#include "platform/library_loader.h"
#include "tests/binding/entry_calls.h"
#include "tests/binding/test_folders.h"

namespace orvane::test {
namespace {

using abi::EntryForm;
using driver::driverStatus;

void expectLoadFailure(std::uint32_t systemError) {
  EXPECT_EQ(driverStatus().ibsta, 32768);
  EXPECT_EQ(driverStatus().iberr, 0);
  EXPECT_EQ(driverStatus().ibcnt, static_cast<std::int32_t>(systemError));
  EXPECT_EQ(driverStatus().ibcntl, static_cast<std::int32_t>(systemError));
}

class EveryEntryWithoutLibrary : public testing::TestWithParam<std::size_t> {};

TEST_P(EveryEntryWithoutLibrary, GivesTheFallbackOfItsForm) {
  const std::size_t entry = GetParam();
  // Bits a previous call left behind must not survive the failure.
  driverStatus() = {0x2100, 6, 40, 40};
  CallStorage storage;
  const PreparedCall call = prepareCall(entry, storage);
  const CallOutcome outcome = callOperation(call);

  switch (abi::kDriverEntries[entry].form) {
    case EntryForm::Status: EXPECT_EQ(outcome.result, 32768); break;
    case EntryForm::Descriptor: EXPECT_EQ(outcome.result, -1); break;
    case EntryForm::PerThread: EXPECT_EQ(outcome.result, static_cast<std::int32_t>(0xDDDDDEADu)); break;
    case EntryForm::NoResult: EXPECT_FALSE(outcome.result.has_value()); break;
  }
  expectLoadFailure(platform::kErrorModuleNotFound);
  EXPECT_FALSE(driver::entryFound(static_cast<abi::EntryId>(entry)));
  // Nothing was written through the storage the driver would have filled.
  const auto& arguments = fake::entryArguments(entry);
  for (std::size_t i = 0; i < call.wordCount; ++i) {
    if (arguments.kinds[i] == ArgumentKind::Text || arguments.kinds[i] == ArgumentKind::AddressList) continue;
    for (unsigned char byte : storage.areas[i]) EXPECT_EQ(byte, kUntouched) << "argument " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Binding, EveryEntryWithoutLibrary, testing::ValuesIn(allEntries()),
                         [](const testing::TestParamInfo<std::size_t>& info) { return entryName(info.param); });

TEST(BindingWithoutLibrary, EveryCallFailsAfresh) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    driverStatus() = {0x0100, 3, 1, 1};
    EXPECT_EQ(driver::ibwrt(1, "x", 1), 32768) << "attempt " << attempt;
    expectLoadFailure(platform::kErrorModuleNotFound);
  }
}

// A copy in the current directory is the planted library the search must
// never find: the status is that of a missing library.
TEST(BindingWithoutLibrary, IgnoresACopyInTheCurrentDirectory) {
  const std::filesystem::path folder = freshTestFolder("current-directory");
  const std::filesystem::path planted = folder / abi::kDriverLibraryName;
  std::filesystem::copy_file(fakeDriverFile(), planted);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  EXPECT_EQ(driver::ibclr(1), 32768);
  EXPECT_FALSE(driver::entryFound(abi::EntryId::ibclr));
  expectLoadFailure(platform::kErrorModuleNotFound);
  EXPECT_EQ(driver::ibdev(0, 1, 0, 13, 1, 0), -1);
  // The copy itself is a working driver: only the search kept it out.
  EXPECT_NE(platform::loadLibraryFile(planted.string().c_str()), nullptr);
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace orvane::test
