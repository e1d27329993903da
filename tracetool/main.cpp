// orvane-trace: looks at recordings of driver calls.
#include <iostream>
#include <string>
#include <vector>

#include "orvane_version.h"
#include "platform/process.h"
#include "tracetool/trace_summary.h"
#include "tracetool/trace_view.h"

namespace {

const char* const kUsage =
    "usage: orvane-trace view RECORDING.jsonl [-o PAGE.html] [--from SEQ|TIME] [--to SEQ|TIME]\n"
    "       orvane-trace summary RECORDING.jsonl [--from SEQ|TIME] [--to SEQ|TIME]\n"
    "       orvane-trace --version\n"
    "  view     writes one HTML page (opens from disk in a browser): the calls, filters,\n"
    "           details with a dump of every byte, a timeline per device, the summary;\n"
    "           without -o the page goes beside the recording, as RECORDING.html\n"
    "  summary  prints calls per entry, errors by iberr, bytes and time per device and\n"
    "           the slowest calls\n"
    "  --from, --to  only the calls from/to this sequence number (120) or time\n"
    "           (10:43:19.5 or 2026-12-24T10:43:19.5Z); \"-\" reads standard input\n";

}  // namespace

int main(int argc, char** argv) {
  orvane::platform::useBinaryStandardOutput();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "orvane-trace " << orvane::kReleaseVersion << "\n";
    return orvane::tracetool::kTraceDone;
  }
  try {
    if (!arguments.empty() && arguments[0] == "view") return orvane::tracetool::runView(arguments, std::cout, std::cerr);
    if (!arguments.empty() && arguments[0] == "summary")
      return orvane::tracetool::runSummary(arguments, std::cout, std::cerr);
    std::cerr << kUsage;
    return orvane::tracetool::kTraceUsage;
  } catch (const std::exception& failure) {
    std::cerr << "orvane-trace: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "orvane-trace: unexpected failure\n";
  }
  return orvane::tracetool::kTraceFaulty;
}
