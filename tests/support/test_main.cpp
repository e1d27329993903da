// The main of every test program: puts the test's driver folder on the
// module's library search path the way a host would, then runs the tests.
// (Where the search is fixed at start-up, the test's environment carries it.)
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/library_loader.h"

int main(int argc, char** argv) {
  if (const char* folder = std::getenv("ORVANE_TEST_DRIVER_DIR")) orvane::platform::addLibrarySearchFolder(folder);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
