// The file recordings are written to: every record whole and in order across
// the steps the file grows in, cut to its records when closed, readable as a
// recording while open and after a kill, and one program's at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "iotrace/call_recorder.h"
#include "iotrace/recording_reader.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "tests/support/recorded_calls.h"
#include "tests/support/scratch_files.h"

namespace orvane::iotrace {
namespace {

using platform::RecordFile;
using test_support::readFile;
using test_support::readRecording;
using test_support::scratchPath;

// Records of many sizes, one larger than the file grows by at first.
std::vector<std::string> records() {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < 6000; ++i) {
    std::string line(1 + (i * 7919) % 600, static_cast<char>('a' + i % 26));
    line += '\n';
    all.push_back(std::move(line));
  }
  all.insert(all.begin() + 3000, std::string(3u << 20, 'L') + "\n");
  return all;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

struct WayCase {
  const char* name;
  RecordFile::Way way;
};

void PrintTo(const WayCase& way, std::ostream* out) { *out << way.name; }

class RecordFileTest : public ::testing::TestWithParam<WayCase> {};

TEST_P(RecordFileTest, KeepsEveryRecordInOrderAndIsCutToThemWhenClosed) {
  const std::string path = scratchPath(std::string(GetParam().name) + ".trace");
  const std::vector<std::string> lines = records();
  const std::string expected = joined(lines);
  RecordFile file;
  std::string problem;
  ASSERT_TRUE(file.create(path.c_str(), &problem, GetParam().way)) << problem;
  EXPECT_EQ(file.isMapped(), GetParam().way == RecordFile::Way::Mapped);
  for (const std::string& line : lines) ASSERT_TRUE(file.write(line.data(), line.size()));
  // Open, the file holds the records, then at most zero bytes.
  const std::string open = readFile(path);
  ASSERT_GE(open.size(), expected.size());
  EXPECT_EQ(open.compare(0, expected.size(), expected), 0);
  EXPECT_EQ(open.find_first_not_of('\0', expected.size()), std::string::npos);
  file.close();
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.write("x\n", 2));
  EXPECT_EQ(readFile(path), expected);
}

TEST_P(RecordFileTest, EmptiesAnEarlierFile) {
  const std::string path = scratchPath(std::string(GetParam().name) + "-again.trace");
  for (const char* line : {"a long first recording of one line\n", "short\n"}) {
    RecordFile file;
    std::string problem;
    ASSERT_TRUE(file.create(path.c_str(), &problem, GetParam().way)) << problem;
    ASSERT_TRUE(file.write(line, std::strlen(line)));
    file.close();
    EXPECT_EQ(readFile(path), line);
  }
}

const WayCase ways[] = {{"Mapped", RecordFile::Way::Mapped}, {"Written", RecordFile::Way::Written}};
INSTANTIATE_TEST_SUITE_P(Ways, RecordFileTest, ::testing::ValuesIn(ways),
                         [](const auto& info) { return std::string(info.param.name); });

// At a process's end the file is cut to its records, and any record after
// that is written as it comes: the file is never longer than its records.
TEST(RecordFile, AfterTheMappingStopsEveryRecordIsWrittenAsItComes) {
  const std::string path = scratchPath("stopped.trace");
  RecordFile file;
  std::string problem;
  ASSERT_TRUE(file.create(path.c_str(), &problem)) << problem;
  ASSERT_TRUE(file.isMapped());
  ASSERT_TRUE(file.write("one\n", 4));
  EXPECT_NE(readFile(path), "one\n") << "mapped: grown ahead of its records";
  file.stopMapping();
  EXPECT_FALSE(file.isMapped());
  EXPECT_EQ(readFile(path), "one\n");
  ASSERT_TRUE(file.write("two\n", 4));
  EXPECT_EQ(readFile(path), "one\ntwo\n");
  file.close();
  EXPECT_EQ(readFile(path), "one\ntwo\n");
}

// A library's end cuts its file and leaves it: the library loaded again into
// the same program records to it afresh.
TEST(RecordFile, AfterTheMappingStopsTheFileIsLeftToTheNextRecording) {
  const std::string path = scratchPath("left.trace");
  RecordFile first;
  std::string problem;
  ASSERT_TRUE(first.create(path.c_str(), &problem)) << problem;
  ASSERT_TRUE(first.write("one\n", 4));
  first.stopMapping();
  ASSERT_TRUE(first.write("late\n", 5));
  EXPECT_EQ(readFile(path), "one\nlate\n");
  RecordFile again;
  ASSERT_TRUE(again.create(path.c_str(), &problem)) << problem;
  ASSERT_TRUE(again.write("fresh\n", 6));
  again.close();
  first.close();
  EXPECT_EQ(readFile(path), "fresh\n");
}

TEST(RecordFile, MovedFileKeepsRecording) {
  const std::string path = scratchPath("moved.trace");
  RecordFile first;
  std::string problem;
  ASSERT_TRUE(first.create(path.c_str(), &problem)) << problem;
  ASSERT_TRUE(first.write("one\n", 4));
  RecordFile second = std::move(first);
  EXPECT_FALSE(first.isOpen());
  ASSERT_TRUE(second.write("two\n", 4));
  second.close();
  EXPECT_EQ(readFile(path), "one\ntwo\n");
}

// The pages ahead of the records are touched by a thread of the file's own
// while records come: pauses let it run ahead, and records longer than the
// distance it keeps from the last records written cover pages it touched.
TEST(RecordFile, RecordsStayWholeWhileThePagesAheadAreTouched) {
  const std::string path = scratchPath("paged.trace");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t size = i % 500 == 250 ? (std::size_t{3} << 19) + i : 1 + (i * 7919) % 900;
    lines.push_back(std::string(size, static_cast<char>('A' + i % 26)) + "\n");
  }
  RecordFile file;
  std::string problem;
  ASSERT_TRUE(file.create(path.c_str(), &problem)) << problem;
  ASSERT_TRUE(file.isMapped());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_TRUE(file.write(lines[i].data(), lines[i].size()));
  }
  const std::string expected = joined(lines);
  const std::string open = readFile(path);
  ASSERT_GE(open.size(), expected.size());
  EXPECT_TRUE(open.compare(0, expected.size(), expected) == 0) << "a record changed";
  EXPECT_EQ(open.find_first_not_of('\0', expected.size()), std::string::npos);
  file.close();
  EXPECT_TRUE(readFile(path) == expected);
}

// Two programs recording to one file would write over each other's records:
// the second is refused while the first records, and may record after it.
TEST(RecordFile, IsOneProgramsAtATime) {
  const std::string path = scratchPath("shared.jsonl");
  RecordFile first;
  std::string problem;
  const bool firstOpen = first.create(path.c_str(), &problem);
  const bool firstWrote = firstOpen && first.write("first\n", 6);
  // The other program: a process of its own.
  EXPECT_EXIT(
      {
        RecordFile second;
        std::string why;
        const bool refused = !second.create(path.c_str(), &why) && why == "another program is recording to it";
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(firstOpen) << problem;
  EXPECT_TRUE(firstWrote);
  EXPECT_EQ(readRecording(path), "first\n") << "the refused program left the file as it was";
  first.close();
  RecordFile after;
  EXPECT_TRUE(after.create(path.c_str(), &problem)) << problem;
}

// A child process started by a recording program (forked, on POSIX) shares
// its file: its writes and its end leave the parent's recording whole.
TEST(RecordFile, ChildProcessLeavesTheRecordingToItsParent) {
  const std::string path = scratchPath("parent.trace");
  RecordFile file;
  std::string problem;
  const bool opened = file.create(path.c_str(), &problem);
  const bool wrote = opened && file.write("parent 1\n", 9);
  EXPECT_EXIT(
      {
        const bool refused = !file.write("child\n", 6);
        file.close();
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(opened) << problem;
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(file.write("parent 2\n", 9));
  file.close();
  EXPECT_EQ(readFile(path), "parent 1\nparent 2\n");
}

// Threads that record at once get whole records, numbered in the order of
// the file, over more than the first step the file grows by.
TEST(TraceSink, ThreadsGetWholeRecordsInTheOrderOfTheirNumbers) {
  const std::string path = scratchPath("threads.jsonl");
  platform::setEnvironmentVariable("ORVANE_TEST_RECORDING", path);
  // Kept, as the drivers keep theirs.
  static auto* sink = new TraceSink("ORVANE_TEST_RECORDING", "test recorder");
  constexpr int kThreads = 4, kCalls = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      const std::string data = "MEAS:VOLT:DC? " + std::to_string(t) + "\n";
      for (int i = 0; i < kCalls; ++i) {
        CallRecording call(
            *sink, abi::EntryId::ibwrt,
            {argumentWord(32 + t), argumentWord(data.c_str()), argumentWord(static_cast<int>(data.size()))});
        call.finish(0x100, StatusWords{0x100, 0, static_cast<std::int32_t>(data.size())});
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::istringstream input(readRecording(path));
  RecordingReader reader(input, path);
  ParsedLine line;
  std::vector<int> perThread(kThreads + 1, 0);
  std::size_t calls = 0;
  while (reader.next(line)) {
    if (!line.record) continue;
    ++calls;
    const TraceRecord& r = *line.record;
    ASSERT_GE(r.thread, 1u);
    ASSERT_LE(r.thread, static_cast<std::uint32_t>(kThreads));
    ++perThread[r.thread];
    // Each record holds the words of the one call that made it.
    ASSERT_EQ(r.arguments.size(), 3u);
    const std::string data = "MEAS:VOLT:DC? " + std::to_string(r.arguments[0].word - 32) + "\n";
    EXPECT_EQ(r.arguments[1].bytes, Bytes(data.begin(), data.end()));
  }
  EXPECT_EQ(reader.problem(), "");
  EXPECT_EQ(calls, std::size_t{kThreads} * kCalls);
  for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(perThread[t], kCalls) << t;
  EXPECT_GT(readRecording(path).size(), std::size_t{1} << 20);
}

// A program that dies while it records (here it aborts, which runs no
// clean-up, as a kill does) leaves every record it wrote whole, then the zero
// bytes the file was grown by, which a reader takes as the end.
TEST(TraceSink, RecordingOfAKilledProgramReadsBackWhole) {
  const std::string path = scratchPath("killed.jsonl");
  constexpr std::uint64_t kCalls = 5000;
  platform::setEnvironmentVariable("ORVANE_TEST_RECORDING", path);
  EXPECT_DEATH(
      {
        auto* sink = new TraceSink("ORVANE_TEST_RECORDING", "test recorder");
        for (std::uint64_t i = 0; i < kCalls; ++i) {
          TraceRecord record = test_support::ibwrt(32, "MEAS:VOLT:DC?\n");
          sink->write(record);
        }
        std::abort();
      },
      "");
  const std::string recorded = readFile(path);
  EXPECT_NE(recorded.find('\0'), std::string::npos) << "the file was cut, as only a closed recording is";
  std::istringstream input(recorded);
  RecordingReader reader(input, path);
  ParsedLine line;
  std::uint64_t calls = 0;
  while (reader.next(line)) {
    if (!line.record) continue;
    EXPECT_EQ(line.record->sequence, ++calls);
  }
  EXPECT_EQ(reader.problem(), "");
  EXPECT_EQ(calls, kCalls);
}

}  // namespace
}  // namespace orvane::iotrace
