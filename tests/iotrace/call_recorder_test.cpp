// CallRecording over one sink: what each record shows when the sink's room is
// reused by calls of other entries, and the bytes of asynchronous reads shown
// on the call that completes them, on the right descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iotrace/call_recorder.h"
#include "iotrace/recording_reader.h"
#include "platform/process.h"
#include "tests/support/scratch_files.h"

namespace orvane::iotrace {
namespace {

using test_support::readRecording;
using test_support::scratchPath;

constexpr std::int32_t kCmpl = 0x100, kEnd = 0x2000, kErr = 0x8000;

// A sink of its own, kept as the drivers keep theirs, recording JSON Lines to `path`.
TraceSink& sinkRecordingTo(const std::string& path) {
  platform::setEnvironmentVariable("ORVANE_TEST_RECORDING", path);
  static auto* kept = new std::vector<TraceSink*>;
  return *kept->emplace_back(new TraceSink("ORVANE_TEST_RECORDING", "test recorder"));
}

void record(TraceSink& sink, abi::EntryId entry, std::initializer_list<ArgumentWord> words, std::int32_t ibsta,
            std::int32_t ibcntl) {
  CallRecording call(sink, entry, words);
  call.finish(ibsta, StatusWords{ibsta, 0, ibcntl});
}

std::vector<TraceRecord> recordsOf(const std::string& path) {
  std::istringstream input(readRecording(path));
  RecordingReader reader(input, path);
  std::vector<TraceRecord> records;
  for (ParsedLine line; reader.next(line);)
    if (line.record) records.push_back(*line.record);
  EXPECT_EQ(reader.problem(), "");
  return records;
}

// What a record holds beyond its words: the bytes of its arguments, the bytes
// received, the values written back. "ibrd received \"A\\n\"".
std::string heldBy(const TraceRecord& r) {
  std::string held = r.entry;
  auto add = [&held](const char* what, const std::string& shown) { held.append(" ").append(what).append(shown); };
  for (const TraceArgument& a : r.arguments) {
    const std::string named = std::string(roleName(a.role)) + "=";
    if (a.bytes) add(named.c_str(), quoteBytes(*a.bytes));
    if (!a.list.empty()) add(named.c_str(), argumentText(a));
  }
  if (r.received) add("received ", quoteBytes(*r.received));
  for (const TraceOutput& o : r.outputs) add("", outputText(o));
  return held;
}

// Calls of different entries, one after another, each filling the room the
// last one left: none shows what an earlier call had.
TEST(CallRecording, ReusedRoomShowsOnlyItsOwnCall) {
  const std::string path = scratchPath("reused.jsonl");
  TraceSink& sink = sinkRecordingTo(path);
  const char longData[] = "MEAS:VOLT:DC? 10,0.001\n";
  char answer[32] = "+1.234E+00\n";
  char statusByte = 0x50;
  char name[] = "dmm";
  const std::uint16_t listeners[] = {3, 5, 0xFFFF};
  std::int16_t found[4] = {3, 5};
  using abi::EntryId;
  record(sink, EntryId::ibwrt, {argumentWord(7), argumentWord(longData), argumentWord(23)}, kCmpl, 23);
  record(sink, EntryId::ibrd, {argumentWord(7), argumentWord(static_cast<void*>(answer)), argumentWord(32)},
         kEnd | kCmpl, 11);
  record(sink, EntryId::ibrsp, {argumentWord(7), argumentWord(&statusByte)}, kCmpl, 0);
  record(sink, EntryId::ibwrt, {argumentWord(7), argumentWord("X"), argumentWord(1)}, kCmpl, 1);
  record(sink, EntryId::FindLstn, {argumentWord(0), argumentWord(listeners), argumentWord(found), argumentWord(4)},
         kCmpl, 2);
  record(sink, EntryId::ibrd, {argumentWord(7), argumentWord(static_cast<void*>(answer)), argumentWord(32)},
         kErr | kCmpl, 0);
  record(sink, EntryId::ibclr, {argumentWord(7)}, kCmpl, 0);
  record(sink, EntryId::ibfindA, {argumentWord(static_cast<const char*>(name))}, kCmpl, 0);
  record(sink, EntryId::ibrsp, {argumentWord(7), argumentWord(&statusByte)}, kErr, 0);
  record(sink, EntryId::ibrd, {argumentWord(7), argumentWord(static_cast<void*>(answer)), argumentWord(32)},
         kEnd | kCmpl, 3);
  std::vector<std::string> held;
  for (const TraceRecord& r : recordsOf(path)) held.push_back(heldBy(r));
  EXPECT_EQ(held, (std::vector<std::string>{
                      "ibwrt data=\"MEAS:VOLT:DC? 10,0.001\\n\"",
                      "ibrd received \"+1.234E+00\\n\"",
                      "ibrsp spr 0x50",
                      "ibwrt data=\"X\"",
                      "FindLstn addrs=[3, 5] found [3, 5]",
                      "ibrd",
                      "ibclr",
                      "ibfindA name=\"dmm\"",
                      "ibrsp",
                      "ibrd received \"+1.\"",
                  }));
}

// ibrda's bytes show on the call that sees its descriptor's read complete,
// and on no other: not on calls of other descriptors that complete meanwhile,
// nor twice.
TEST(CallRecording, AsynchronousReadShowsOnItsOwnDescriptorOnce) {
  const std::string path = scratchPath("pending.jsonl");
  TraceSink& sink = sinkRecordingTo(path);
  char first[16] = {}, second[16] = {};
  using abi::EntryId;
  record(sink, EntryId::ibrda, {argumentWord(1), argumentWord(static_cast<void*>(first)), argumentWord(16)}, 0, 0);
  record(sink, EntryId::ibwrt, {argumentWord(2), argumentWord("A"), argumentWord(1)}, kCmpl, 1);
  record(sink, EntryId::ibrda, {argumentWord(3), argumentWord(static_cast<void*>(second)), argumentWord(16)}, 0, 0);
  std::memcpy(second, "SECOND\n", 7);
  record(sink, EntryId::ibwait, {argumentWord(3), argumentWord(kCmpl)}, kEnd | kCmpl, 7);
  record(sink, EntryId::ibwrt, {argumentWord(2), argumentWord("B"), argumentWord(1)}, kCmpl, 1);
  std::memcpy(first, "FIRST\n", 6);
  record(sink, EntryId::ibwait, {argumentWord(1), argumentWord(kCmpl)}, kEnd | kCmpl, 6);
  record(sink, EntryId::ibwait, {argumentWord(1), argumentWord(kCmpl)}, kCmpl, 6);
  // One that completes at once shows its bytes on its own record.
  record(sink, EntryId::ibrda, {argumentWord(3), argumentWord(static_cast<void*>(second)), argumentWord(3)},
         kEnd | kCmpl, 3);
  record(sink, EntryId::ibwait, {argumentWord(3), argumentWord(kCmpl)}, kCmpl, 3);
  std::vector<std::string> held;
  for (const TraceRecord& r : recordsOf(path)) held.push_back(heldBy(r));
  EXPECT_EQ(held, (std::vector<std::string>{
                      "ibrda",
                      "ibwrt data=\"A\"",
                      "ibrda",
                      "ibwait received \"SECOND\\n\"",
                      "ibwrt data=\"B\"",
                      "ibwait received \"FIRST\\n\"",
                      "ibwait",
                      "ibrda received \"SEC\"",
                      "ibwait",
                  }));
}

// Threads that each read asynchronously on a descriptor of their own, beside
// a thread writing on another: each completion shows its own thread's bytes,
// and the writes none.
TEST(CallRecording, AsynchronousReadsOfThreadsStayApart) {
  const std::string path = scratchPath("pending-threads.jsonl");
  TraceSink& sink = sinkRecordingTo(path);
  constexpr int kReaders = 3, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&sink, t] {
      const std::int32_t ud = 10 + t;
      char buffer[8] = {};
      for (int i = 0; i < kRounds; ++i) {
        record(sink, abi::EntryId::ibrda, {argumentWord(ud), argumentWord(static_cast<void*>(buffer)), argumentWord(8)},
               0, 0);
        buffer[0] = static_cast<char>('a' + t);
        record(sink, abi::EntryId::ibwait, {argumentWord(ud), argumentWord(kCmpl)}, kEnd | kCmpl, 1);
      }
    });
  threads.emplace_back([&sink] {
    for (int i = 0; i < kReaders * kRounds; ++i)
      record(sink, abi::EntryId::ibwrt, {argumentWord(20), argumentWord("W"), argumentWord(1)}, kCmpl, 1);
  });
  for (std::thread& thread : threads) thread.join();
  int completions = 0;
  for (const TraceRecord& r : recordsOf(path)) {
    const std::int64_t ud = r.arguments.at(0).word;
    if (r.entry == "ibwait") {
      ++completions;
      ASSERT_TRUE(r.received) << ud;
      EXPECT_EQ(*r.received, Bytes{static_cast<std::uint8_t>('a' + (ud - 10))}) << ud;
    } else {
      EXPECT_FALSE(r.received) << heldBy(r);
    }
  }
  EXPECT_EQ(completions, kReaders * kRounds);
}

// A read that another thread completes before its start has returned: the
// completion finds it (it is held from before the driver sees the start),
// and nothing of it is left for a later call on the descriptor.
TEST(CallRecording, ReadCompletedBeforeItsStartReturnedIsShownOnce) {
  const std::string path = scratchPath("completed-early.jsonl");
  TraceSink& sink = sinkRecordingTo(path);
  using abi::EntryId;
  auto buffer = std::make_unique<char[]>(16);
  {
    CallRecording start(sink, EntryId::ibrda,
                        {argumentWord(4), argumentWord(static_cast<void*>(buffer.get())), argumentWord(16)});
    std::memcpy(buffer.get(), "EARLY\n", 6);
    std::thread waiter([&sink] { record(sink, EntryId::ibwait, {argumentWord(4), argumentWord(kCmpl)}, kCmpl, 6); });
    waiter.join();
    start.finish(0, StatusWords{0, 0, 0});
  }
  std::memset(buffer.get(), 'F', 16);
  buffer.reset();
  record(sink, EntryId::ibwait, {argumentWord(4), argumentWord(kCmpl)}, kEnd | kCmpl, 6);
  record(sink, EntryId::ibwrt, {argumentWord(4), argumentWord("W"), argumentWord(1)}, kCmpl, 1);
  std::vector<std::string> held;
  for (const TraceRecord& r : recordsOf(path)) held.push_back(heldBy(r));
  EXPECT_EQ(held, (std::vector<std::string>{"ibwait received \"EARLY\\n\"", "ibrda", "ibwait", "ibwrt data=\"W\""}));
}

// What ends a read: a start that failed ends its own only (an earlier read
// of the descriptor goes on), ibonl of a board ends the reads of its devices
// and of descriptors whose board is not known, but not those of another
// board's devices.
TEST(CallRecording, EachReadEndsWithTheCallThatEndsIt) {
  const std::string path = scratchPath("ended.jsonl");
  TraceSink& sink = sinkRecordingTo(path);
  using abi::EntryId;
  auto open = [&sink](std::int32_t board, std::int32_t ud) {
    CallRecording call(
        sink, EntryId::ibdev,
        {argumentWord(board), argumentWord(22), argumentWord(0), argumentWord(13), argumentWord(1), argumentWord(0)});
    call.finish(ud, StatusWords{kCmpl, 0, 0});
  };
  char onBoard1[8] = {}, onBoard0[8] = {}, unknown[8] = {}, second[8] = {};
  auto start = [&sink](std::int32_t ud, char* into) {
    record(sink, EntryId::ibrda, {argumentWord(ud), argumentWord(static_cast<void*>(into)), argumentWord(8)}, 0, 0);
  };
  auto wait = [&sink](std::int32_t ud) {
    record(sink, EntryId::ibwait, {argumentWord(ud), argumentWord(kCmpl)}, kEnd | kCmpl, 2);
  };
  open(1, 40);
  open(0, 41);
  start(40, onBoard1);
  start(41, onBoard0);
  start(42, unknown);
  record(sink, EntryId::ibrda, {argumentWord(41), argumentWord(static_cast<void*>(second)), argumentWord(8)}, kErr, 0);
  record(sink, EntryId::ibonl, {argumentWord(1), argumentWord(0)}, kCmpl, 0);
  for (char* buffer : {onBoard1, onBoard0, unknown, second}) std::copy_n("B\n", 2, buffer);
  wait(40);
  wait(42);
  wait(41);
  std::vector<std::string> held;
  for (const TraceRecord& r : recordsOf(path))
    if (r.entry == "ibwait") held.push_back(std::to_string(r.arguments[0].word) + " " + heldBy(r));
  EXPECT_EQ(held, (std::vector<std::string>{"40 ibwait", "42 ibwait", "41 ibwait received \"B\\n\""}));
}

}  // namespace
}  // namespace orvane::iotrace
