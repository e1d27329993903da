// The capture driver: transparent on top of a real driver, recording each
// call; without one, every call answers ERR with EDVR and the file says why.
#include <gtest/gtest.h>

#include <sstream>

#include "abi/driver_entries.h"
#include "iotrace/trace_record.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "tests/support/scratch_files.h"

namespace orvane {
namespace {

using namespace abi;

// A GPIB-32.DLL as a program sees it.
struct Driver {
  explicit Driver(const char* path) : library(platform::loadLibraryFile(path)) {
    if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + path);
    ibsta = static_cast<std::int32_t*>(platform::findExport(library, "user_ibsta"));
    iberr = static_cast<std::int32_t*>(platform::findExport(library, "user_iberr"));
    ibcnt = static_cast<std::int32_t*>(platform::findExport(library, "user_ibcnt"));
    ibcntl = static_cast<std::int32_t*>(platform::findExport(library, "user_ibcntl"));
  }
  template <class Function>
  Function entry(const char* name) {
    void* address = platform::findExport(library, name);
    if (address == nullptr) throw std::runtime_error(std::string("no entry ") + name);
    return reinterpret_cast<Function>(address);
  }
  platform::LibraryHandle library;
  std::int32_t* ibsta;
  std::int32_t* iberr;
  std::int32_t* ibcnt;
  std::int32_t* ibcntl;
};

using IbdevFunction = DriverFunction<std::int32_t, DriverInt, DriverInt, DriverInt, DriverInt, DriverInt, DriverInt>;
using IbwrtFunction = DriverFunction<std::int32_t, DriverInt, DriverText, DriverInt>;
using IbrdFunction = DriverFunction<std::int32_t, DriverInt, DriverBuffer, DriverInt>;
using IbrspFunction = DriverFunction<std::int32_t, DriverInt, DriverOut8>;
using ThreadFunction = DriverFunction<std::int32_t>;
using FindFunction = DriverFunction<std::int32_t, DriverText>;
using SendFunction = DriverFunction<void, DriverInt, DriverInt, DriverText, DriverInt, DriverInt>;

using test_support::readFile;
using test_support::scratchPath;

std::vector<iotrace::ParsedLine> parsedLines(const std::string& path) {
  std::vector<iotrace::ParsedLine> lines;
  std::istringstream text(readFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(iotrace::parseJsonLine(line));
  return lines;
}

TEST(CaptureDriver, ForwardsEveryWordAndStatusAndRecordsTheCall) {
  const std::string file = scratchPath("transparent.jsonl");
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_SIM_DRIVER_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
  Driver real(ORVANE_SIM_DRIVER_FILE);  // the same library the capture driver loaded
  ASSERT_NE(capture.library, real.library);

  const int ud = capture.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0);
  ASSERT_GE(ud, 0);
  EXPECT_EQ(capture.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6), *real.ibsta);
  char answer[100] = {};
  const std::int32_t status = capture.entry<IbrdFunction>("ibrd")(ud, answer, sizeof answer);
  EXPECT_EQ(status, *real.ibsta);
  EXPECT_EQ(std::string(answer, static_cast<std::size_t>(*capture.ibcntl)), "ORVANE SIM,DMM-100,0001,1.0\n");
  EXPECT_EQ(*capture.ibsta, *real.ibsta);
  EXPECT_EQ(*capture.iberr, *real.iberr);
  EXPECT_EQ(*capture.ibcnt, *real.ibcnt);
  EXPECT_EQ(*capture.ibcntl, *real.ibcntl);
  // A call that fails in the real driver fails the same way through the capture driver.
  capture.entry<SendFunction>("Send")(0, 9, "x", 1, 1);
  EXPECT_EQ(*capture.ibsta, *real.ibsta);
  EXPECT_EQ(*capture.iberr, *real.iberr);
  // Per-thread entries are the real driver's per-thread entries.
  EXPECT_EQ(capture.entry<ThreadFunction>("ThreadIberr")(), real.entry<ThreadFunction>("ThreadIberr")());

  std::vector<iotrace::TraceRecord> records;
  for (const iotrace::ParsedLine& line : parsedLines(file)) {
    EXPECT_TRUE(line.problem.empty()) << line.problem;
    if (line.record) records.push_back(*line.record);
  }
  ASSERT_EQ(records.size(), 5u) << readFile(file);
  const char* entries[] = {"ibdev", "ibwrt", "ibrd", "Send", "ThreadIberr"};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].entry, entries[i]);
  EXPECT_EQ(records[1].arguments[1].bytes, iotrace::Bytes({'*', 'I', 'D', 'N', '?', '\n'}));
  EXPECT_EQ(records[2].received, iotrace::Bytes(answer, answer + 28));
  EXPECT_EQ(records[2].ibsta, status);
  EXPECT_FALSE(records[4].hasStatus);
}

// After ibfind the record says where the name led, asked of the real driver;
// the program sees the status of its ibfind, not of the asking.
TEST(CaptureDriver, FindRecordsWhereTheNameLedAndKeepsItsStatus) {
  const std::string file = scratchPath("find.jsonl");
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_SIM_DRIVER_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
  Driver real(ORVANE_SIM_DRIVER_FILE);
  auto find = capture.entry<FindFunction>("ibfindA");
  auto threadStatus = [](Driver& driver) {
    return std::vector<std::int32_t>{driver.entry<ThreadFunction>("ThreadIbsta")(), driver.entry<ThreadFunction>("ThreadIberr")(),
                                     driver.entry<ThreadFunction>("ThreadIbcnt")(), driver.entry<ThreadFunction>("ThreadIbcntl")()};
  };

  const int device = find("dmm");
  ASSERT_GE(device, 0);
  const int board = find("gpib0");
  ASSERT_EQ(board, 0);
  const std::vector<std::int32_t> afterFind = {*capture.ibsta, *capture.iberr, *capture.ibcnt, *capture.ibcntl};
  EXPECT_EQ(*capture.ibsta & 0x8000, 0);
  // Asking a board for its board number fails in the real driver, whose status now shows it...
  EXPECT_NE(*real.ibsta & 0x8000, 0);
  EXPECT_NE(real.entry<ThreadFunction>("ThreadIbsta")() & 0x8000, 0);
  // ...but the program still sees its ibfind's, in both the variables and the per-thread entries.
  EXPECT_EQ(threadStatus(capture), afterFind);
  EXPECT_EQ(threadStatus(capture), afterFind) << "held until the next call, however often asked";
  // The next call of the program shows the real driver's per-thread status again.
  EXPECT_EQ(find("nobody"), -1);
  EXPECT_EQ(threadStatus(capture), threadStatus(real));

  std::vector<iotrace::TraceRecord> finds;
  for (const iotrace::ParsedLine& line : parsedLines(file))
    if (line.record && line.record->entry == "ibfindA") finds.push_back(*line.record);
  ASSERT_EQ(finds.size(), 3u) << readFile(file);
  ASSERT_TRUE(finds[0].found.has_value()) << readFile(file);
  EXPECT_EQ(finds[0].found->board, 0);
  EXPECT_EQ(finds[0].found->pad, 22);
  EXPECT_EQ(finds[0].found->sad, 0);
  ASSERT_TRUE(finds[1].found.has_value()) << readFile(file);
  EXPECT_EQ(finds[1].found->board, 0);
  EXPECT_FALSE(finds[1].found->pad.has_value());
  EXPECT_EQ(finds[1].ibsta, afterFind[0]);
  EXPECT_FALSE(finds[2].found.has_value());
}

struct Unusable {
  const char* name;
  std::string driver;  // the value of ORVANE_CAPTURE_DRIVER
  std::uint32_t error;
  const char* why;
};

void PrintTo(const Unusable& unusable, std::ostream* out) { *out << unusable.name; }

const Unusable unusableDrivers[] = {
    {"Missing", scratchPath("no-such-folder/GPIB-32.DLL"), platform::kErrorModuleNotFound, "cannot be loaded"},
    {"RelativePath", "GPIB-32.DLL", platform::kErrorBadPathName, "not a full path"},
    {"Itself", ORVANE_CAPTURE_DRIVER_FILE, platform::kErrorModuleNotFound, "the capture driver itself"},
    {"WithoutStatusVariables", ORVANE_FAKE_WITHOUT_IBERR_FILE, platform::kErrorEntryNotFound, "lacks user_ibsta"},
};

class UnusableDriverTest : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableDriverTest, EveryEntryAnswersLikeAMissingDriver) {
  const Unusable& unusable = GetParam();
  const std::string file = scratchPath(std::string(unusable.name) + ".jsonl");
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", unusable.driver);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
  const auto code = static_cast<std::int32_t>(unusable.error);
  auto expectMissingStatus = [&](const char* after) {
    EXPECT_EQ(*capture.ibsta, 0x8000) << after;
    EXPECT_EQ(*capture.iberr, 0) << after;
    EXPECT_EQ(*capture.ibcnt, code) << after;
    EXPECT_EQ(*capture.ibcntl, code) << after;
  };
  EXPECT_EQ(capture.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0), -1);
  expectMissingStatus("ibdev");
  EXPECT_EQ(capture.entry<IbwrtFunction>("ibwrt")(32, "*IDN?\n", 6), 0x8000);
  expectMissingStatus("ibwrt");
  char spr = 0;
  EXPECT_EQ(capture.entry<IbrspFunction>("ibrsp")(32, &spr), 0x8000);
  capture.entry<SendFunction>("Send")(0, 22, "x", 1, 1);
  expectMissingStatus("Send");
  EXPECT_EQ(capture.entry<ThreadFunction>("ThreadIbsta")(), 0x8000);
  EXPECT_EQ(capture.entry<ThreadFunction>("ThreadIberr")(), 0);
  EXPECT_EQ(capture.entry<ThreadFunction>("ThreadIbcntl")(), code);

  const std::string recorded = readFile(file);
  EXPECT_NE(recorded.find(unusable.why), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("system error " + std::to_string(code)), std::string::npos) << recorded;
  std::size_t calls = 0;
  for (const iotrace::ParsedLine& line : parsedLines(file)) calls += line.record.has_value();
  EXPECT_EQ(calls, 7u) << recorded;
}

INSTANTIATE_TEST_SUITE_P(Capture, UnusableDriverTest, ::testing::ValuesIn(unusableDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* path;
  bool full;
};

// The real driver is named by a path that does not depend on the current directory.
TEST(CaptureDriver, TakesOnlyFullPaths) {
  const PathCase cases[] = {
      {"GPIB-32.DLL", false}, {"drivers/GPIB-32.DLL", false}, {"./GPIB-32.DLL", false}, {"/drivers/GPIB-32.DLL", true},
#if defined(_WIN32)
      {"C:\\Windows\\System32\\GPIB-32.DLL", true}, {"C:GPIB-32.DLL", false}, {"\\\\server\\share\\GPIB-32.DLL", true},
      {"..\\GPIB-32.DLL", false},
#endif
  };
  for (const PathCase& c : cases) EXPECT_EQ(platform::isFullPath(c.path), c.full) << c.path;
}

TEST(CaptureDriver, UnwritableFileIsReportedOnceAndCallsGoThrough) {
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_SIM_DRIVER_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", scratchPath("no-such-folder/capture.jsonl"));
  Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
  ::testing::internal::CaptureStderr();
  const int ud = capture.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0);
  const std::int32_t status = capture.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(ud, 0);
  EXPECT_EQ(status & 0x8000, 0);
  EXPECT_EQ(*capture.ibcntl, 6);
  const std::string message = "cannot write the trace file";
  ASSERT_NE(errors.find(message), std::string::npos) << errors;
  EXPECT_EQ(errors.find(message, errors.find(message) + 1), std::string::npos) << errors;
}

}  // namespace
}  // namespace orvane
