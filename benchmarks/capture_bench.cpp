// What recording costs in the capture driver: a call through a capture driver
// that records it, against the same call through a capture driver that only
// passes it on, both in front of the same simulated driver.
//
//   capture_bench --capture FILE --real FULL-PATH --work DIR [--quick]
//
// FILE is the capture driver. It keeps its settings for the life of the
// process, so each setting gets a copy of its own under DIR: one that passes
// calls on without a recording, one recording JSON Lines, one text lines.
// The environment must name the simulated driver's bench (ORVANE_SIM_BENCH).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "abi/driver_entries.h"
#include "benchmarks/harness.h"
#include "benchmarks/lean_host.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "platform/record_file.h"

namespace {

using namespace orvane;
using namespace orvane::benchmark;

using Int = std::int32_t;
using DriverRead = Int(ORVANE_DRIVER_CALL*)(Int, void*, Int);
using DriverWrite = Int(ORVANE_DRIVER_CALL*)(Int, const char*, Int);
using DriverDevice = Int(ORVANE_DRIVER_CALL*)(Int, Int, Int, Int, Int, Int);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "benchmark: %s\n", why.c_str());
  std::exit(1);
}

// One *IDN? round trip's entries of a capture driver, with its device opened.
struct CaptureCopy {
  DriverWrite write = nullptr;
  DriverRead read = nullptr;
  Int device = -1;
};

// A copy of the capture driver of its own, loaded with the recording file
// `recording` ("" for none): the driver reads its settings at its first call.
CaptureCopy loadCopy(const std::filesystem::path& capture, const std::filesystem::path& folder,
                     const std::string& recording) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path copy = folder / abi::kDriverLibraryName;
  // Removed first: mingw's copy_file does not overwrite.
  std::filesystem::remove(copy, error);
  if (!std::filesystem::copy_file(capture, copy, error))
    fail("cannot copy " + capture.string() + " to " + copy.string() + ": " + error.message());
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", recording);
  void* library = platform::loadLibraryFile(copy.string().c_str());
  if (library == nullptr) fail("cannot load " + copy.string());
  CaptureCopy c;
  c.write = reinterpret_cast<DriverWrite>(requiredExport(library, "ibwrt"));
  c.read = reinterpret_cast<DriverRead>(requiredExport(library, "ibrd"));
  constexpr Int kAddress = 3, kTimeout1s = 11;
  c.device = reinterpret_cast<DriverDevice>(requiredExport(library, "ibdev"))(0, kAddress, 0, kTimeout1s, 1, 0);
  if (c.device < 0) fail("no device at address 3 on the simulated bus through " + copy.string());
  return c;
}

constexpr char kQuery[] = "*IDN?\n";
constexpr Int kQueryLength = sizeof kQuery - 1;
constexpr Int kAnswerRoom = 100;
constexpr double kTargetExtraNanos = 1500;
constexpr std::size_t kRecordSize = 300;  // about a JSON Lines record of ibwrt or ibrd

void roundTrip(const CaptureCopy& c) {
  char answer[kAnswerRoom];
  c.write(c.device, kQuery, kQueryLength);
  sink = static_cast<std::uintptr_t>(c.read(c.device, answer, kAnswerRoom));
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = settingsFrom(argc, argv);
  const std::string capture = option(argc, argv, "--capture", "");
  const std::string real = option(argc, argv, "--real", "");
  const std::string work = option(argc, argv, "--work", "");
  if (capture.empty() || real.empty() || work.empty()) {
    std::fprintf(stderr, "usage: capture_bench --capture FILE --real FULL-PATH --work DIR [--quick]\n");
    return 2;
  }
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", real);
  const std::filesystem::path folder(work);
  const CaptureCopy passing = loadCopy(capture, folder / "passing", "");
  const struct {
    const char* form;
    const char* copy;
    const char* file;
  } forms[] = {{"JSON Lines", "json", "recording.jsonl"}, {"text lines", "text", "recording.trace"}};
  for (const auto& form : forms) {
    const std::string recording = (folder / form.file).string();
    const CaptureCopy recorder = loadCopy(capture, folder / form.copy, recording);
    // Per call: a round trip is two calls, each recorded.
    const Comparison result = compare(
        settings, [&] { roundTrip(recorder); }, [&] { roundTrip(passing); });
    const double call = result.figure / 2, passed = result.baseline / 2, extra = result.extra / 2;
    printRow(std::string("capture driver, recording ") + form.form + ": one call (*IDN? ibwrt, ibrd)", call,
             "the capture driver passing it on, not recording", passed, result.ratio, result.spread);
    printRow(std::string("capture driver: what recording adds to a call, ") + form.form, extra, "the most it may add",
             kTargetExtraNanos, extra / kTargetExtraNanos, result.spreadOfExtra);
  }
  // The floor: what the system takes for one line of a record's size, which
  // every recorded call hands it before it returns so that a crash loses
  // nothing: a system write, and a copy into the recording file's mapping.
  const std::string line(kRecordSize - 1, 'x');
  const std::string record = line + "\n";
  const struct {
    platform::RecordFile::Way way;
    const char* file;
    const char* what;
  } floors[] = {{platform::RecordFile::Way::Written, "writes.trace", "one write of a "},
                {platform::RecordFile::Way::Mapped, "mapped.trace", "one copy into a file's mapping of a "}};
  for (const auto& f : floors) {
    platform::RecordFile file;
    std::string problem;
    const std::string path = (folder / f.file).string();
    if (!file.create(path.c_str(), &problem, f.way)) fail("cannot write " + path + ": " + problem);
    const Comparison floor = compare(
        settings, [&] { sink = file.write(record.data(), record.size()); }, [&] { sink = record.size(); });
    printRow(f.what + std::to_string(kRecordSize) + "-byte line to a file, by the system", floor.extra,
             "the most recording may add", kTargetExtraNanos, floor.extra / kTargetExtraNanos, floor.spreadOfExtra);
  }
  return 0;
}
