// Files in the test program's scratch folder (ORVANE_TEST_SCRATCH_DIR, the
// current folder when it is not set), and whole files and recordings read back.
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

// A recording as its readers take it: while its driver is loaded (or after its
// program was killed) the file ends in zero bytes after the last record.
inline std::string readRecording(const std::string& path) {
  std::string text = readFile(path);
  const std::size_t last = text.find_last_not_of('\0');
  text.resize(last == std::string::npos ? 0 : last + 1);
  return text;
}

}  // namespace orvane::test_support
