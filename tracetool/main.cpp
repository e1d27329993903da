// orvane-trace: tools for recordings of driver calls.
#include <iostream>
#include <string>
#include <vector>

#include "orvane_version.h"
#include "platform/process.h"
#include "tracetool/trace_command.h"

// Switches standard output to binary, answers a lone --version itself and hands other arguments to
// runTraceCommand, whose result becomes the exit code.
int main(int argc, char** argv) {
  orvane::platform::useBinaryStandardOutput();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "orvane-trace " << orvane::kReleaseVersion << "\n";
    return orvane::tracetool::kDone;
  }
  try {
    return orvane::tracetool::runTraceCommand(arguments, std::cout, std::cerr);
  } catch (const std::exception& failure) { std::cerr << "orvane-trace: " << failure.what() << "\n"; } catch (...) {
    std::cerr << "orvane-trace: unexpected failure\n";
  }
  // Reached after an exception, so a failure ends with the same code as other trouble.
  return orvane::tracetool::kTrouble;
}
