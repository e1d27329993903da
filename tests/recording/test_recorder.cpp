// A program that records, for tests that do to it what a user's program meets.
//   test_recorder kill FILE   records calls until it is killed: long records,
//     made once and copied into the recording again and again, so that a kill
//     while it records most often meets one in the middle of its copy; after a
//     few tens of MiB it waits to be killed.
//   test_recorder kill FILE MICROSECONDS   the same, and ends itself that long
//     after it starts to record, as TerminateProcess (a kill -9 on POSIX)
//     would from outside: under Wine a program that kills it starts too late.
//   test_recorder harm FILE   records calls through the recorder, says "harm
//     it", waits for a line on its input (the file harmed meanwhile), records
//     as many calls again and ends.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "iotrace/call_recorder.h"
#include "iotrace/trace_record.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "tests/support/recorded_calls.h"

namespace {

using namespace orvane;

int harm(const char* path) {
  platform::setEnvironmentVariable("ORVANE_TEST_RECORDING", path);
  iotrace::TraceSink sink("ORVANE_TEST_RECORDING", "test recorder");
  const iotrace::TraceRecord call = test_support::ibwrt(32, std::string(200, 'V'));
  auto record = [&](int calls) {
    for (int i = 0; i < calls; ++i) {
      iotrace::TraceRecord r = call;
      sink.write(r);
    }
  };
  record(10000);
  std::puts("harm it");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
  record(20000);  // past the next move of the file's window
  std::puts("done");
  return 0;
}

void killSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  kill(getpid(), SIGKILL);
#endif
}

int recordUntilKilled(const char* path, long endAfterMicros) {
  platform::RecordFile file;
  std::string problem;
  if (!file.create(path, &problem)) {
    std::fprintf(stderr, "test_recorder: %s: %s\n", path, problem.c_str());
    return 2;
  }
  const std::string start = iotrace::renderJson(iotrace::TraceNote{"2026-12-24T10:00:00.000000Z", "calls of a test"});
  // Each record but for its number: the line after `{"seq":1`. An instrument
  // opened and answering first, so that every recording makes a bench.
  std::vector<std::string> calls;
  for (iotrace::TraceRecord record :
       {test_support::ibdev(32, 22), test_support::ibwrt(32, "*IDN?\n"),
        test_support::ibrd(32, "ORVANE SIM,DMM-100,0001,1.0\n"), test_support::ibwrt(32, std::string(200000, 'V'))}) {
    record.sequence = 1;
    calls.push_back(iotrace::renderJson(record).substr(8));
  }
  auto write = [&](std::uint64_t seq) {
    const std::string number = "{\"seq\":" + std::to_string(seq);
    const std::string& rest = calls[seq <= 3 ? seq - 1 : 1 + seq % 3];
    return file.write(number.data(), number.size()) && file.write(rest.data(), rest.size());
  };
  if (!file.write(start.data(), start.size()) || !write(1) || !write(2) || !write(3)) return 3;
  // The killer's cue.
  std::puts("recording");
  std::fflush(stdout);
  if (endAfterMicros >= 0)
    std::thread([endAfterMicros] {
      std::this_thread::sleep_for(std::chrono::microseconds(endAfterMicros));
      killSelf();
    }).detach();
  for (std::uint64_t seq = 4; seq <= 60; ++seq)
    if (!write(seq)) return 3;
  std::puts("recorded");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode == "kill" && argc <= 4) return recordUntilKilled(argv[2], argc == 4 ? std::atol(argv[3]) : -1);
  if (mode == "harm") return harm(argv[2]);
  std::fputs("usage: test_recorder kill FILE [MICROSECONDS] | harm FILE\n", stderr);
  return 2;
}
