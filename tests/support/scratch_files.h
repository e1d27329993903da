// Files in the test program's scratch folder (ORVANE_TEST_SCRATCH_DIR, the
// current folder when it is not set), and whole files read back.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::test_support {

inline std::string scratchPath(const std::string& fileName) {
  const char* folder = std::getenv("ORVANE_TEST_SCRATCH_DIR");
  return std::string(folder != nullptr ? folder : ".") + "/" + fileName;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace orvane::test_support
