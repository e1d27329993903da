// Folders and files the binding tests arrange at run time.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace orvane::test {

// The full recording fake, to copy where a test needs a library to appear.
inline std::filesystem::path fakeDriverFile() {
  const char* file = std::getenv("ORVANE_TEST_FAKE_DRIVER");
  EXPECT_NE(file, nullptr) << "ORVANE_TEST_FAKE_DRIVER is not set";
  return file ? std::filesystem::path(file) : std::filesystem::path();
}

// An empty folder of this test's own under the test's scratch folder.
inline std::filesystem::path freshTestFolder(const std::string& name) {
  const char* scratch = std::getenv("ORVANE_TEST_SCRATCH_DIR");
  EXPECT_NE(scratch, nullptr) << "ORVANE_TEST_SCRATCH_DIR is not set";
  std::filesystem::path folder = std::filesystem::path(scratch ? scratch : ".") / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The folder on the module's search path, as the test program was given it.
inline std::filesystem::path driverSearchFolder() {
  const char* folder = std::getenv("ORVANE_TEST_DRIVER_DIR");
  EXPECT_NE(folder, nullptr) << "ORVANE_TEST_DRIVER_DIR is not set";
  return folder ? std::filesystem::path(folder) : std::filesystem::path();
}

}  // namespace orvane::test
