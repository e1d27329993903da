// Records calls until it is killed: `record_until_killed FILE`. Long records,
// made once and copied into the recording again and again, so that a kill
// while it records most often meets one in the middle of its copy; after a
// few tens of MiB it waits to be killed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "iotrace/trace_record.h"
#include "platform/record_file.h"
#include "tests/support/recorded_calls.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 2) {
    std::fputs("usage: record_until_killed FILE\n", stderr);
    return 2;
  }
  platform::RecordFile file;
  std::string problem;
  if (!file.create(argv[1], &problem)) {
    std::fprintf(stderr, "record_until_killed: %s: %s\n", argv[1], problem.c_str());
    return 2;
  }
  const std::string start = iotrace::renderJson(iotrace::TraceNote{"2026-12-24T10:00:00.000000Z", "calls of a test"});
  // Each record but for its number: the line after `{"seq":1`.
  std::vector<std::string> calls;
  for (iotrace::TraceRecord record : {test_support::ibdev(32, 22), test_support::ibwrt(32, std::string(200000, 'V')),
                                      test_support::ibrd(32, "ORVANE SIM,DMM-100,0001,1.0\n")}) {
    record.sequence = 1;
    calls.push_back(iotrace::renderJson(record).substr(8));
  }
  if (!file.write(start.data(), start.size())) return 3;
  // The killer's cue.
  std::puts("recording");
  std::fflush(stdout);
  for (std::uint64_t seq = 1; seq <= 40; ++seq) {
    const std::string number = "{\"seq\":" + std::to_string(seq);
    const std::string& rest = calls[seq == 1 ? 0 : 1 + seq % 2];
    if (!file.write(number.data(), number.size()) || !file.write(rest.data(), rest.size())) return 3;
  }
  std::puts("recorded");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
