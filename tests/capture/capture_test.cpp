// The capture driver: transparent on top of a real driver, recording each
// call; without one, every call answers ERR with EDVR and the file says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "abi/driver_entries.h"
#include "iotrace/recording_reader.h"
#include "iotrace/trace_record.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "benchtool/from_trace.h"
#include "platform/guarded_memory.h"
#include "simdriver/bench/instrument.h"
#include "tests/fakedriver/entry_arguments.h"
#include "tests/fakedriver/export_calls.h"
#include "tests/fakedriver/fake_driver_control.h"
#include "tests/support/read_endings.h"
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
using FindListenersFunction = DriverFunction<void, DriverInt, DriverAddressList, DriverResultList, DriverInt>;
using ControlFunction = FakeDriverControl*(ORVANE_DRIVER_CALL*)();
using SendFunction = DriverFunction<void, DriverInt, DriverInt, DriverText, DriverInt, DriverInt>;
using OnlineFunction = DriverFunction<std::int32_t, DriverInt, DriverInt>;
using ReceiveFunction = DriverFunction<void, DriverInt, DriverInt, DriverBuffer, DriverInt, DriverInt>;
using RcvRespMsgFunction = DriverFunction<void, DriverInt, DriverBuffer, DriverInt, DriverInt>;
using ClearFunction = DriverFunction<std::int32_t, DriverInt>;

constexpr std::int32_t kErr = 0x8000, kEnd = 0x2000, kCmpl = 0x100;

using test_support::readFile;
using test_support::readRecording;
using test_support::scratchPath;

// A file of the scratch folder named after the running test.
std::string testFile() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  return scratchPath(name + ".jsonl");
}

std::vector<iotrace::ParsedLine> parsedLines(const std::string& path) {
  std::vector<iotrace::ParsedLine> lines;
  std::istringstream text(readRecording(path));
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
  ASSERT_EQ(records.size(), 5u) << readRecording(file);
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
    return std::vector<std::int32_t>{
        driver.entry<ThreadFunction>("ThreadIbsta")(), driver.entry<ThreadFunction>("ThreadIberr")(),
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
  ASSERT_EQ(finds.size(), 3u) << readRecording(file);
  ASSERT_TRUE(finds[0].found.has_value()) << readRecording(file);
  EXPECT_EQ(finds[0].found->board, 0);
  EXPECT_EQ(finds[0].found->pad, 22);
  EXPECT_EQ(finds[0].found->sad, 0);
  ASSERT_TRUE(finds[1].found.has_value()) << readRecording(file);
  EXPECT_EQ(finds[1].found->board, 0);
  EXPECT_FALSE(finds[1].found->pad.has_value());
  EXPECT_EQ(finds[1].ibsta, afterFind[0]);
  EXPECT_FALSE(finds[2].found.has_value());
}

// The calls of a recording, read as the tools read it; "" or the reader's fault in `problem`.
std::vector<iotrace::TraceRecord> recordedCalls(const std::string& text, std::string* problem) {
  std::istringstream input(text);
  iotrace::RecordingReader reader(input, "recording");
  std::vector<iotrace::TraceRecord> calls;
  iotrace::ParsedLine line;
  while (reader.next(line))
    if (line.record) calls.push_back(*line.record);
  *problem = reader.problem();
  return calls;
}

void recordTo(const std::string& file) {
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_SIM_DRIVER_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
}

// Round trips of *IDN? with the instrument at `pad`, through the capture driver.
void askIdentity(Driver& capture, int pad, int times) {
  const int ud = capture.entry<IbdevFunction>("ibdev")(0, pad, 0, 13, 1, 0);
  char answer[100];
  for (int i = 0; i < times; ++i) {
    capture.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6);
    capture.entry<IbrdFunction>("ibrd")(ud, answer, sizeof answer);
  }
}

// A program that dies while it records loses none of the calls it made: its
// recording reads back whole (on POSIX, with the zero bytes the file had been
// grown by, as a kill leaves it).
TEST(CaptureDriver, RecordingOfADeadProgramReadsBackWhole) {
  const std::string file = scratchPath("died.jsonl");
  recordTo(file);
  constexpr int kTimes = 1000;
  EXPECT_DEATH(
      {
        Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
        askIdentity(capture, 22, kTimes);
        std::abort();
      },
      "");
  std::string problem;
  const std::vector<iotrace::TraceRecord> calls = recordedCalls(readFile(file), &problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(calls.size(), 1u + 2 * kTimes);
  EXPECT_EQ(calls.back().entry, "ibrd");
  EXPECT_EQ(calls.back().sequence, 1u + 2 * kTimes);
}

// A program that ends as programs do leaves the recording cut to its records,
// also after a pause in its calls, when the recorder's own thread has gone to
// sleep.
struct Ending {
  const char* name;
  int pauseMilliseconds;  // between the last call and the end
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class ProgramEndTest : public ::testing::TestWithParam<Ending> {};

TEST_P(ProgramEndTest, LeavesTheRecordingEndingWithItsLastRecord) {
  const std::string file = scratchPath(std::string("ended-") + GetParam().name + ".jsonl");
  recordTo(file);
  EXPECT_EXIT(
      {
        Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
        askIdentity(capture, 22, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().pauseMilliseconds));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string recorded = readFile(file);
  EXPECT_EQ(recorded.find('\0'), std::string::npos);
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back(), '\n');
  std::string problem;
  EXPECT_EQ(recordedCalls(recorded, &problem).size(), 7u);
  EXPECT_EQ(problem, "");
}

const Ending endings[] = {{"RightAfterItsCalls", 0}, {"AfterAPause", 1000}};
INSTANTIATE_TEST_SUITE_P(CaptureDriver, ProgramEndTest, ::testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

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
  ::testing::internal::CaptureStderr();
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
  // The reason is on the screen too, once, however many calls fail for it.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string reason = "GPIB-32 capture driver: cannot use the real driver: ";
  ASSERT_NE(errors.find(reason), std::string::npos) << errors;
  EXPECT_NE(errors.find(unusable.why), std::string::npos) << errors;
  EXPECT_EQ(errors.find(reason, errors.find(reason) + 1), std::string::npos) << errors;

  const std::string recorded = readRecording(file);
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
    {"GPIB-32.DLL", false},
    {"drivers/GPIB-32.DLL", false},
    {"./GPIB-32.DLL", false},
    {"/drivers/GPIB-32.DLL", true},
#if defined(_WIN32)
    {"C:\\Windows\\System32\\GPIB-32.DLL", true},
    {"C:GPIB-32.DLL", false},
    {"\\\\server\\share\\GPIB-32.DLL", true},
    {"..\\GPIB-32.DLL", false},
#endif
  };
  for (const PathCase& c : cases) EXPECT_EQ(platform::isFullPath(c.path), c.full) << c.path;
}

struct Unrecorded {
  const char* name;
  std::string file;     // the value of ORVANE_CAPTURE_FILE
  const char* message;  // what standard error says, once
};

void PrintTo(const Unrecorded& unrecorded, std::ostream* out) { *out << unrecorded.name; }

const Unrecorded unrecordedCases[] = {
    {"UnwritableFile", scratchPath("no-such-folder/capture.jsonl"), "cannot write the trace file"},
    {"NoFileNamed", "", "GPIB-32 capture driver: ORVANE_CAPTURE_FILE names no file to record to"},
};

class UnrecordedTest : public ::testing::TestWithParam<Unrecorded> {};

TEST_P(UnrecordedTest, IsReportedOnceAndCallsGoThrough) {
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_SIM_DRIVER_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", GetParam().file);
  Driver capture(ORVANE_CAPTURE_DRIVER_FILE);
  ::testing::internal::CaptureStderr();
  const int ud = capture.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0);
  const std::int32_t status = capture.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(ud, 0);
  EXPECT_EQ(status & 0x8000, 0);
  EXPECT_EQ(*capture.ibcntl, 6);
  const std::string message = GetParam().message;
  ASSERT_NE(errors.find(message), std::string::npos) << errors;
  EXPECT_EQ(errors.find(message, errors.find(message) + 1), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Capture, UnrecordedTest, ::testing::ValuesIn(unrecordedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The capture driver on the recording fake, which answers whatever the test
// sets: words a real driver may accept and the recorder must survive.
class CaptureOnFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = scratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".jsonl");
    platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_FAKE_FULL_FILE);
    platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  }
  iotrace::TraceRecord onlyRecord() {
    std::vector<iotrace::TraceRecord> records;
    for (const iotrace::ParsedLine& line : parsedLines(file)) {
      EXPECT_TRUE(line.problem.empty()) << line.problem;
      if (line.record) records.push_back(*line.record);
    }
    EXPECT_EQ(records.size(), 1u) << readRecording(file);
    return records.empty() ? iotrace::TraceRecord{} : records.front();
  }
  std::string file;
  Driver capture{ORVANE_CAPTURE_DRIVER_FILE};
  Driver fake{ORVANE_FAKE_FULL_FILE};
  FakeDriverControl& control = *fake.entry<ControlFunction>("fakeDriverControl")();
};

// FindLstn with a negative limit, which a driver may answer with a count:
// the record holds none of the results, and reads nothing past them.
TEST_F(CaptureOnFakeTest, NegativeListenerLimitRecordsNoResults) {
  control.next.ibsta = 0x0100;
  control.next.ibcntl = 3;
  const std::uint16_t addresses[] = {1, 2, 3, 0xFFFF};
  std::int16_t found[3] = {1, 2, 3};
  capture.entry<FindListenersFunction>("FindLstn")(0, addresses, found, -1);
  EXPECT_EQ(control.callsPerEntry[static_cast<std::size_t>(EntryId::FindLstn)], 1);
  const iotrace::TraceRecord record = onlyRecord();
  ASSERT_EQ(record.outputs.size(), 1u) << readRecording(file);
  EXPECT_EQ(record.outputs[0].role, iotrace::ArgRole::Found);
  EXPECT_TRUE(record.outputs[0].values.empty()) << readRecording(file);
}

// A count far beyond the caller's data, which the driver (not the recorder)
// is there to judge: the call reaches it unchanged, and the record keeps the
// first MiB of what the driver reports it sent and says that it left the rest
// out.
TEST_F(CaptureOnFakeTest, HugeWriteCountIsPassedOnAndRecordedInPart) {
  std::vector<char> data(iotrace::kMaxRecordedBytes + 4096);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  control.next.ibsta = static_cast<std::int32_t>(0xC100);
  control.next.iberr = 6;  // EABO: the time limit ran out after the data the caller had
  control.next.ibcntl = static_cast<std::int32_t>(data.size());
  const std::int32_t huge = 0x7FFFFFFF;
  EXPECT_EQ(capture.entry<IbwrtFunction>("ibwrt")(5, data.data(), huge), 0);
  EXPECT_EQ(control.calls[0].words[2], huge);
  EXPECT_EQ(*capture.ibsta, static_cast<std::int32_t>(0xC100));
  const iotrace::TraceRecord record = onlyRecord();
  ASSERT_EQ(record.arguments.size(), 3u);
  ASSERT_TRUE(record.arguments[1].bytes.has_value());
  EXPECT_EQ(record.arguments[1].bytes->size(), iotrace::kMaxRecordedBytes);
  EXPECT_TRUE(std::equal(record.arguments[1].bytes->begin(), record.arguments[1].bytes->end(), data.begin()));
  EXPECT_EQ(record.arguments[2].word, huge);
  EXPECT_TRUE(record.truncated);
  EXPECT_NE(readRecording(file).find("\"truncated\":1048576"), std::string::npos);
}

TEST_F(CaptureOnFakeTest, ReadBeyondAMebibyteIsRecordedInPart) {
  const std::int32_t count = static_cast<std::int32_t>(iotrace::kMaxRecordedBytes) * 2;
  std::vector<char> buffer(static_cast<std::size_t>(count), 'r');
  control.next.ibsta = 0x2100;
  control.next.ibcntl = count;
  capture.entry<IbrdFunction>("ibrd")(5, buffer.data(), count);
  EXPECT_EQ(*capture.ibcntl, count);
  const iotrace::TraceRecord record = onlyRecord();
  ASSERT_TRUE(record.received.has_value());
  EXPECT_EQ(record.received->size(), iotrace::kMaxRecordedBytes);
  EXPECT_TRUE(record.truncated);
  EXPECT_EQ(record.ibcntl, count);
}

TEST_F(CaptureOnFakeTest, CallWithinAMebibyteIsWhole) {
  control.next.ibsta = 0x0100;
  control.next.ibcntl = 6;
  capture.entry<IbwrtFunction>("ibwrt")(5, "*IDN?\n", 6);
  const iotrace::TraceRecord record = onlyRecord();
  EXPECT_FALSE(record.truncated);
  EXPECT_EQ(readRecording(file).find("truncated"), std::string::npos);
}

// ---- Asynchronous reads: the buffer belongs to the read until it ends --------

// A driver that records: the capture driver on the simulated one, or the
// simulated one writing its own trace.
struct TracingDriver {
  const char* name;
  const char* library;
  void (*traceTo)(const std::string& file);
};

void PrintTo(const TracingDriver& driver, std::ostream* out) { *out << driver.name; }

const TracingDriver tracingDrivers[] = {
    {"CaptureDriver", ORVANE_CAPTURE_DRIVER_FILE, [](const std::string& file) { recordTo(file); }},
    {"SimulatorTrace", ORVANE_SIM_DRIVER_FILE,
     [](const std::string& file) { platform::setEnvironmentVariable("ORVANE_SIM_TRACE", file); }},
};

class EndedReadTest : public ::testing::TestWithParam<TracingDriver> {
 protected:
  std::vector<iotrace::TraceRecord> records() {
    std::vector<iotrace::TraceRecord> calls;
    for (const iotrace::ParsedLine& line : parsedLines(file)) {
      EXPECT_TRUE(line.problem.empty()) << line.problem;
      if (line.record) calls.push_back(*line.record);
    }
    return calls;
  }
  void SetUp() override {
    file = testFile();
    GetParam().traceTo(file);
  }
  std::string file;
};

// A read ended by the board going offline, then the descriptor closed: the
// program frees the buffer, and a later call that shows CMPL on a descriptor
// of the same number finds nothing of the read to show.
TEST_P(EndedReadTest, BufferIsNotReadAfterItsBoardWentOffline) {
  Driver driver(GetParam().library);
  auto ibonl = driver.entry<OnlineFunction>("ibonl");
  auto ibdev = driver.entry<IbdevFunction>("ibdev");
  const int ud = ibdev(0, 22, 0, 13, 1, 0);
  ASSERT_GE(ud, 0);
  auto* buffer = new char[100];
  EXPECT_EQ(driver.entry<IbrdFunction>("ibrda")(ud, buffer, 100) & kErr, 0);
  ibonl(0, 0);
  EXPECT_EQ(ibonl(ud, 0) & kErr, 0) << "a device of an offline board closes all the same";
  std::memset(buffer, 'F', 100);
  delete[] buffer;
  ibonl(0, 1);
  const int again = ibdev(0, 22, 0, 13, 1, 0);
  ASSERT_GE(again, 0);
  EXPECT_NE(driver.entry<IbwrtFunction>("ibwrt")(again, "*IDN?\n", 6) & kCmpl, 0);
  const std::vector<iotrace::TraceRecord> calls = records();
  ASSERT_EQ(calls.size(), 7u) << readRecording(file);
  for (const iotrace::TraceRecord& call : calls) EXPECT_FALSE(call.received) << call.entry;
}

// The ibwait that reports a read complete shows its bytes and ends it;
// ibstop ends a read too, and nothing after shows bytes of its buffer.
TEST_P(EndedReadTest, WaitAndStopEndTheirRead) {
  Driver driver(GetParam().library);
  auto ibrda = driver.entry<IbrdFunction>("ibrda");
  auto ibwait = driver.entry<OnlineFunction>("ibwait");
  const int ud = driver.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0);
  ASSERT_GE(ud, 0);
  driver.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6);
  auto* answer = new char[100];
  EXPECT_EQ(ibrda(ud, answer, 100) & kErr, 0);
  EXPECT_NE(ibwait(ud, kCmpl) & kCmpl, 0);
  std::memset(answer, 'F', 100);
  EXPECT_NE(ibwait(ud, kCmpl) & kCmpl, 0);
  delete[] answer;
  auto* stopped = new char[100];
  EXPECT_EQ(ibrda(ud, stopped, 100) & kErr, 0);
  driver.entry<ClearFunction>("ibstop")(ud);
  std::memset(stopped, 'F', 100);
  delete[] stopped;
  EXPECT_NE(ibwait(ud, kCmpl) & kCmpl, 0);
  EXPECT_NE(driver.entry<IbwrtFunction>("ibwrt")(ud, "*IDN?\n", 6) & kCmpl, 0);
  const std::vector<iotrace::TraceRecord> calls = records();
  ASSERT_EQ(calls.size(), 9u) << readRecording(file);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i != 3) { EXPECT_FALSE(calls[i].received) << i << " " << calls[i].entry; }
  }
  EXPECT_EQ(calls[3].entry, "ibwait");
  ASSERT_TRUE(calls[3].received) << readRecording(file);
  EXPECT_EQ(std::string(calls[3].received->begin(), calls[3].received->end()), "ORVANE SIM,DMM-100,0001,1.0\n");
}

INSTANTIATE_TEST_SUITE_P(Recording, EndedReadTest, ::testing::ValuesIn(tracingDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Reads as the driver ends them, through the capture driver on the fake --

// A read as a program makes it, into `buffer`, of `count` bytes; ibrda's
// ends at the ibwait that completes it, with `ending` applied to that.
struct FakeRead {
  const char* name;
  bool async;
  void (*call)(Driver& capture, char* buffer, std::int32_t count);
};

void PrintTo(const FakeRead& read, std::ostream* out) { *out << read.name; }

constexpr int kFakeUd = 7;

const FakeRead fakeReads[] = {
    {"ibrd", false, [](Driver& d, char* b, std::int32_t n) { d.entry<IbrdFunction>("ibrd")(kFakeUd, b, n); }},
    {"Receive", false,
     [](Driver& d, char* b, std::int32_t n) { d.entry<ReceiveFunction>("Receive")(0, 22, b, n, 0x100); }},
    {"RcvRespMsg", false,
     [](Driver& d, char* b, std::int32_t n) { d.entry<RcvRespMsgFunction>("RcvRespMsg")(0, b, n, 0x100); }},
    {"ibrda", true, [](Driver& d, char* b, std::int32_t n) { d.entry<IbrdFunction>("ibrda")(kFakeUd, b, n); }},
};

class FakeReadTest : public ::testing::TestWithParam<std::tuple<FakeRead, test_support::ReadEnding>> {
 protected:
  void SetUp() override {
    file = testFile();
    platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_FAKE_FULL_FILE);
    platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  }
  void reply(std::int32_t ibsta, std::int32_t iberr, const std::string& bytes) {
    control.next = {};
    control.next.result = ibsta;
    control.next.ibsta = ibsta;
    control.next.iberr = iberr;
    control.next.ibcntl = static_cast<std::int32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), control.next.outBytes);
    control.next.outLength = static_cast<std::int32_t>(bytes.size());
  }
  std::string file;
  Driver capture{ORVANE_CAPTURE_DRIVER_FILE};
  Driver fake{ORVANE_FAKE_FULL_FILE};
  FakeDriverControl& control = *fake.entry<ControlFunction>("fakeDriverControl")();
};

// A query, a status call that leaves a count of 14 (which a rejected read keeps),
// and the read: the read's record holds exactly the bytes the driver reports
// read, none for a rejected one, and the bench made from the recording
// answers the query with those bytes, or not at all.
TEST_P(FakeReadTest, RecordHoldsOnlyTheBytesTheDriverRead) {
  const auto& [read, ending] = GetParam();
  reply(kCmpl, 0, "");
  control.next.result = kFakeUd;
  capture.entry<IbdevFunction>("ibdev")(0, 22, 0, 13, 1, 0);
  reply(kCmpl, 0, "");
  control.next.ibcntl = 6;
  capture.entry<IbwrtFunction>("ibwrt")(kFakeUd, "MEAS?\n", 6);
  reply(kCmpl, 0, "");
  control.next.ibcntl = 14;
  capture.entry<OnlineFunction>("ibwait")(kFakeUd, 0);
  char buffer[32];
  if (ending.rejected) {
    reply(ending.ibsta, ending.iberr, "");
    control.next.rejectBeforeTransfer = 1;
    read.call(capture, buffer, sizeof buffer);
    ASSERT_EQ(*capture.ibcntl, 14) << "the count the write left";
  } else if (read.async) {
    reply(0, 0, ending.bytes);
    read.call(capture, buffer, sizeof buffer);
    reply(ending.ibsta, ending.iberr, "");
    control.next.ibcntl = static_cast<std::int32_t>(ending.bytes.size());
  } else {
    reply(ending.ibsta, ending.iberr, ending.bytes);
    read.call(capture, buffer, sizeof buffer);
  }
  // What completes the read, or, after a rejected one, shows that nothing of it is left.
  if (read.async) capture.entry<OnlineFunction>("ibwait")(kFakeUd, kCmpl);

  std::vector<iotrace::TraceRecord> calls;
  for (const iotrace::ParsedLine& line : parsedLines(file))
    if (line.record) calls.push_back(*line.record);
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_FALSE(calls[i].received) << calls[i].entry;
  const iotrace::TraceRecord& last = calls.back();
  if (ending.rejected) {
    EXPECT_FALSE(last.received) << readRecording(file);
  } else {
    ASSERT_TRUE(last.received) << readRecording(file);
    EXPECT_EQ(std::string(last.received->begin(), last.received->end()), ending.bytes);
  }
  // RcvRespMsg reads from the talker a ReceiveSetup addressed: this session has none to make a bench of.
  if ((!ending.rejected && ending.name != "Complete") || std::string(read.name) == "RcvRespMsg") return;
  const benchtool::Conversion conversion = benchtool::benchFromRecording(readRecording(file), file);
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  if (ending.rejected && bench.instruments.empty()) return;  // nothing to make a bench of
  ASSERT_EQ(bench.instruments.size(), 1u) << conversion.bench;
  sim::Instrument& instrument = *bench.instruments.front();
  instrument.receive({'M', 'E', 'A', 'S', '?', '\n'}, true, 0);
  const std::vector<std::uint8_t>& output = instrument.pendingOutput(1000000);
  EXPECT_EQ(std::string(output.begin(), output.end()), ending.rejected ? "" : ending.bytes) << conversion.bench;
}

INSTANTIATE_TEST_SUITE_P(Capture, FakeReadTest,
                         ::testing::Combine(::testing::ValuesIn(fakeReads),
                                            ::testing::ValuesIn(test_support::readEndings())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Buffers that end at a guard page ---------------------------------------

// Every entry that takes bytes or storage with their count after them.
std::vector<EntryId> entriesWithCountedBytes() {
  std::vector<EntryId> entries;
  for (std::size_t e = 0; e < kDriverEntryCount; ++e) {
    const EntryRoles& roles = kEntryRoles[e];
    for (std::size_t i = 0; i + 1 < roles.count; ++i) {
      const ArgRole role = roles.roles[i];
      if ((role == ArgRole::Data || role == ArgRole::Commands || role == ArgRole::Buffer ||
           role == ArgRole::AsyncBuffer) &&
          roles.roles[i + 1] == ArgRole::Count) {
        entries.push_back(static_cast<EntryId>(e));
        break;
      }
    }
  }
  return entries;
}

struct GuardedCall {
  EntryId entry;
  bool rejected;
};

void PrintTo(const GuardedCall& call, std::ostream* out) { *out << entryRoles(call.entry).name; }

std::vector<GuardedCall> guardedCalls() {
  std::vector<GuardedCall> calls;
  for (const EntryId entry : entriesWithCountedBytes())
    for (const bool rejected : {true, false}) calls.push_back({entry, rejected});
  return calls;
}

class GuardedBufferTest : public ::testing::TestWithParam<GuardedCall> {
 protected:
  void SetUp() override {
    file = testFile();
    platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_FAKE_FULL_FILE);
    platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", file);
  }
  std::string file;
  Driver capture{ORVANE_CAPTURE_DRIVER_FILE};
  Driver fake{ORVANE_FAKE_FULL_FILE};
  FakeDriverControl& control = *fake.entry<ControlFunction>("fakeDriverControl")();
};

// 16 bytes at the end of the caller's memory and a count of a million: the
// recorder reads no byte the driver did not report it sent or read, and a
// call the driver rejected records its count and none of its bytes.
TEST_P(GuardedBufferTest, RecorderReadsOnlyWhatTheDriverMoved) {
  const GuardedCall& call = GetParam();
  const EntryRoles& roles = entryRoles(call.entry);
  constexpr std::int32_t kHeld = 16;
  platform::GuardedBytes bytes(kHeld);
  for (std::int32_t i = 0; i < kHeld; ++i) bytes.data()[i] = static_cast<std::uint8_t>('a' + i);
  const std::string read = "0123456789ABCDEF";
  // An asynchronous write the driver takes is read whole, by the driver as by the recorder.
  const bool startsAsync =
      call.entry == EntryId::ibwrta || call.entry == EntryId::ibcmda || call.entry == EntryId::ibrda;
  const bool takenWhole = !call.rejected && call.entry != EntryId::ibrda && startsAsync;
  const std::int32_t count = takenWhole ? kHeld : 1000000;
  const std::uint16_t listeners[] = {22, 0xFFFF};
  std::intptr_t words[kMaxArguments] = {};
  std::size_t held = 0;
  for (std::size_t i = 0; i < roles.count; ++i) {
    switch (roles.roles[i]) {
      case ArgRole::Ud: words[i] = kFakeUd; break;
      case ArgRole::Address: words[i] = 22; break;
      case ArgRole::AddressList: words[i] = reinterpret_cast<std::intptr_t>(listeners); break;
      case ArgRole::EndMode: words[i] = 0x100; break;
      case ArgRole::Count: words[i] = count; break;
      case ArgRole::Data:
      case ArgRole::Commands:
      case ArgRole::Buffer:
      case ArgRole::AsyncBuffer:
        words[i] = reinterpret_cast<std::intptr_t>(bytes.data());
        held = i;
        break;
      default: break;
    }
  }
  control.next = {};
  control.next.bufferBytes = kHeld;
  if (call.rejected) {
    control.next.ibsta = kErr | kCmpl;
    control.next.iberr = 10;  // EOIP
    control.next.rejectBeforeTransfer = 1;
  } else if (startsAsync) {
    control.next.ibsta = 0;  // started
    std::copy(read.begin(), read.end(), control.next.outBytes);
    control.next.outLength = kHeld;
  } else {
    control.next.ibsta = kErr | 0x4000 | kCmpl;  // TIMO: the time limit ran out after these bytes
    control.next.iberr = 6;                      // EABO
    control.next.ibcntl = kHeld;
    std::copy(read.begin(), read.end(), control.next.outBytes);
    control.next.outLength = kHeld;
  }
  control.next.result = control.next.ibsta;
  fake::callExport(call.entry, platform::findExport(capture.library, roles.name), words);
  const bool async = roles.roles[held] == ArgRole::AsyncBuffer;
  if (async) {
    control.next.rejectBeforeTransfer = 0;
    control.next.ibsta = control.next.result = kEnd | kCmpl;
    control.next.ibcntl = kHeld;
    capture.entry<OnlineFunction>("ibwait")(kFakeUd, kCmpl);
  }

  std::vector<iotrace::TraceRecord> records;
  for (const iotrace::ParsedLine& line : parsedLines(file)) {
    EXPECT_TRUE(line.problem.empty()) << line.problem;
    if (line.record) records.push_back(*line.record);
  }
  ASSERT_EQ(records.size(), async ? 2u : 1u) << readRecording(file);
  const iotrace::TraceArgument& argument = records.front().arguments.at(held);
  EXPECT_EQ(records.front().arguments.at(held + 1).word, count);
  const std::optional<iotrace::Bytes>& received = records.back().received;
  switch (argument.role) {
    case ArgRole::Data:
    case ArgRole::Commands:
      EXPECT_EQ(argument.notSent, call.rejected) << readRecording(file);
      if (call.rejected) {
        EXPECT_FALSE(argument.bytes) << readRecording(file);
      } else {
        EXPECT_EQ(argument.bytes, iotrace::Bytes(bytes.data(), bytes.data() + kHeld)) << readRecording(file);
      }
      EXPECT_FALSE(received);
      break;
    default:
      if (call.rejected) {
        EXPECT_FALSE(received) << readRecording(file);
      } else {
        EXPECT_EQ(received, iotrace::Bytes(read.begin(), read.end())) << readRecording(file);
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, GuardedBufferTest, ::testing::ValuesIn(guardedCalls()), [](const auto& info) {
  return std::string(entryRoles(info.param.entry).name) + (info.param.rejected ? "_Rejected" : "_Moved");
});

}  // namespace
}  // namespace orvane
