// The main of every test program: puts the test's driver folder on the
// module's library search path, then runs the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The module searches the application's folder, System32 and folders the
  // host added; a test adds its driver folder the way a host would.
  if (const char* folder = std::getenv("ORVANE_TEST_DRIVER_DIR")) {
    std::wstring wide;
    for (const char* c = folder; *c; ++c) wide += static_cast<wchar_t>(*c == '/' ? '\\' : *c);
    if (!wide.empty() && wide[0] == L'\\') wide = L"Z:" + wide;
    AddDllDirectory(wide.c_str());
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
