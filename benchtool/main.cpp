// orvane-bench: makes bench files from recorded sessions and checks bench files.
#include <iostream>
#include <string>
#include <vector>

#include "benchtool/bench_command.h"
#include "orvane_version.h"
#include "platform/process.h"

// Passes the arguments after the program name to runBenchCommand and returns its result as the
// exit code. --version is answered here, and only when it stands alone. An exception is reported
// on standard error and gives kFaulty.
int main(int argc, char** argv) {
  orvane::platform::useBinaryStandardOutput();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "orvane-bench " << orvane::kReleaseVersion << "\n";
    return orvane::benchtool::kDone;
  }
  try {
    return orvane::benchtool::runBenchCommand(arguments, std::cout, std::cerr);
  } catch (const std::exception& failure) { std::cerr << "orvane-bench: " << failure.what() << "\n"; } catch (...) {
    std::cerr << "orvane-bench: unexpected failure\n";
  }
  return orvane::benchtool::kFaulty;
}
