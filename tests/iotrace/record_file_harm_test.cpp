// What another program does to a recording while it is written (cuts it
// short, deletes it, fills its disk) never stops the program that records:
// its calls go on, and the recorder says once why it stopped recording. Each
// case records on a small file system of its own, in a mount namespace of
// the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "iotrace/call_recorder.h"
#include "platform/process.h"
#include "tests/support/recorded_calls.h"
#include "tests/support/scratch_files.h"

namespace orvane::iotrace {
namespace {

using test_support::scratchPath;

// A file system of `megabytes` at `folder`, seen by this process alone.
void mountSmallFileSystem(const std::string& folder, int megabytes) {
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "a mount namespace of the test's own: " << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  mkdir(folder.c_str(), 0755);
  const std::string size = "size=" + std::to_string(megabytes) + "m";
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()), 0) << std::strerror(errno);
}

void fillFileSystem(const std::string& folder) {
  const int file = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  const std::string block(64 << 10, 'f');
  while (::write(file, block.data(), block.size()) > 0) {}
  ASSERT_EQ(errno, ENOSPC);
  ::close(file);
}

struct Harm {
  const char* name;
  std::function<void(const std::string& folder, const std::string& path)> done;
  const char* why;  // as the recorder says it
};

void PrintTo(const Harm& harm, std::ostream* out) { *out << harm.name; }

const Harm harms[] = {
    {"CutShort", [](const std::string&, const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
     "the file was cut short by another program"},
    {"Deleted", [](const std::string&, const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); },
     "the file was deleted"},
    {"DiskFull", [](const std::string& folder, const std::string&) { fillFileSystem(folder); },
     "No space left on device"},
};

class RecordingHarmedTest : public ::testing::TestWithParam<Harm> {};

TEST_P(RecordingHarmedTest, ProgramGoesOnAndIsToldOnceWhy) {
  const std::string folder = scratchPath("small-disk");
  mountSmallFileSystem(folder, 16);
  if (HasFatalFailure()) return;
  const std::string path = folder + "/recording.jsonl";
  platform::setEnvironmentVariable("ORVANE_TEST_RECORDING", path);
  TraceSink sink("ORVANE_TEST_RECORDING", "test recorder");
  const TraceRecord call = test_support::ibwrt(32, std::string(200, 'V'));
  auto record = [&](int calls) {
    for (int i = 0; i < calls; ++i) {
      TraceRecord r = call;
      sink.write(r);
    }
  };
  ::testing::internal::CaptureStderr();
  record(2000);  // about 1 MiB: more than the first steps the file grows by
  GetParam().done(folder, path);
  record(20000);  // into pages of the file that are gone, and past the next move of its window
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "test recorder: cannot write to the trace file " + path + " any more (" + GetParam().why +
                      "); the calls go on without a trace\n");
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && std::string(GetParam().name) == "CutShort") {
    EXPECT_EQ(status.st_size, 0) << "the file another program cut short is not grown again";
  }
}

INSTANTIATE_TEST_SUITE_P(Outside, RecordingHarmedTest, ::testing::ValuesIn(harms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::iotrace
