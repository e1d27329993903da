// Bench files made from recordings: what the simulator answers on the bench
// made from a small recorded session, and the clear refusal of a recording
// it cannot use.
#include <gtest/gtest.h>

#include "benchtool/from_trace.h"
#include "iotrace/trace_record.h"
#include "simdriver/bench/instrument.h"

namespace orvane::benchtool {
namespace {

using iotrace::ArgRole;
using iotrace::Bytes;
using iotrace::TraceRecord;

constexpr std::int32_t kCmpl = 0x100, kEnd = 0x2000, kErr = 0x8000;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TraceRecord call(const char* entry, std::vector<iotrace::TraceArgument> arguments, std::int32_t ibsta,
                 std::int32_t ibcntl, std::optional<std::int64_t> result = std::nullopt) {
  TraceRecord r;
  r.wallTime = "2026-12-24T10:00:00.000000Z";
  r.thread = 1;
  r.entry = entry;
  r.arguments = std::move(arguments);
  r.result = result ? result : std::optional<std::int64_t>(ibsta);
  r.hasStatus = true;
  r.ibsta = ibsta;
  r.ibcntl = ibcntl;
  return r;
}

TraceRecord ibdev(int ud, int pad, int board = 0, int sad = 0, int eos = 0) {
  return call("ibdev",
              {{ArgRole::Board, board, {}, {}}, {ArgRole::Pad, pad, {}, {}}, {ArgRole::Sad, sad, {}, {}},
               {ArgRole::Timeout, 13, {}, {}}, {ArgRole::Eot, 1, {}, {}}, {ArgRole::Eos, eos, {}, {}}},
              kCmpl, 0, ud);
}

TraceRecord ibwrt(int ud, const std::string& data, std::int32_t ibsta = kCmpl) {
  const auto count = static_cast<std::int32_t>(data.size());
  return call("ibwrt", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::Data, 1, bytes(data), {}}, {ArgRole::Count, count, {}, {}}},
              ibsta, ibsta & kErr ? 0 : count);
}

TraceRecord ibrd(int ud, const std::string& data, std::int32_t ibsta = kEnd | kCmpl, int count = 100) {
  TraceRecord r = call("ibrd", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::Buffer, 1, {}, {}}, {ArgRole::Count, count, {}, {}}},
                       ibsta, static_cast<std::int32_t>(data.size()));
  r.received = bytes(data);
  return r;
}

TraceRecord ibrsp(int ud, int status) {
  TraceRecord r = call("ibrsp", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::StatusByte, 1, {}, {}}}, kCmpl, 0);
  r.outputs = {{ArgRole::StatusByte, {status}}};
  return r;
}

TraceRecord send(int pad, const std::string& data) {
  const auto count = static_cast<std::int32_t>(data.size());
  TraceRecord r = call("Send",
                       {{ArgRole::Board, 0, {}, {}}, {ArgRole::Address, pad, {}, {}}, {ArgRole::Data, 1, bytes(data), {}},
                        {ArgRole::Count, count, {}, {}}, {ArgRole::EndMode, 1, {}, {}}},
                       kCmpl, count);
  r.result.reset();
  return r;
}

TraceRecord receive(int pad, const std::string& data, int eosByte) {
  TraceRecord r = call("Receive",
                       {{ArgRole::Board, 0, {}, {}}, {ArgRole::Address, pad, {}, {}}, {ArgRole::Buffer, 1, {}, {}},
                        {ArgRole::Count, 100, {}, {}}, {ArgRole::EndMode, eosByte, {}, {}}},
                       kEnd | kCmpl, static_cast<std::int32_t>(data.size()));
  r.result.reset();
  r.received = bytes(data);
  return r;
}

std::string recordingOf(std::vector<TraceRecord> calls) {
  std::string text = iotrace::renderJson(iotrace::TraceNote{"2026-12-24T10:00:00.000000Z", "test: calls of a test"});
  for (std::size_t i = 0; i < calls.size(); ++i) {
    calls[i].sequence = i + 1;
    text += iotrace::renderJson(calls[i]);
  }
  return text;
}

struct Asked {
  int pad;
  std::string message;
  std::string answer;  // "" for none
};

struct Recorded {
  const char* name;
  std::vector<TraceRecord> calls;
  std::vector<Asked> asked;  // in order, on the bench made from the calls
  std::vector<int> pads;     // the instruments the bench has
};

void PrintTo(const Recorded& recorded, std::ostream* out) { *out << recorded.name; }

const Recorded recordedSessions[] = {
    {"QueryAnsweredDifferentlyIsASequence",
     {ibdev(32, 22), ibwrt(32, "FETC?\n"), ibrd(32, "1.5\n"), ibwrt(32, "FETC?\n"), ibrd(32, "1.6\n")},
     {{22, "FETC?", "1.5\n"}, {22, "fetc?", "1.6\n"}, {22, "FETC?", "1.5\n"}},
     {22}},
    {"BinaryBlockIsByteExact",
     {ibdev(32, 7), ibwrt(32, "CURV?\n"), ibrd(32, std::string("#14\x00\xff\n\x80\n", 8))},
     {{7, "CURV?", std::string("#14\x00\xff\n\x80\n", 8)}},
     {7}},
    {"IdentityFromIdn",
     {ibdev(32, 3), ibwrt(32, "*IDN?\n"), ibrd(32, "ACME,MODEL 7,123,1.0\n")},
     {{3, "*IDN?", "ACME,MODEL 7,123,1.0\n"}},
     {3}},
    {"ResponseReadInPiecesIsOne",
     {ibdev(32, 4), ibwrt(32, "LONG?\n"), ibrd(32, "abc", kCmpl, 3), ibrd(32, "def\n")},
     {{4, "LONG?", "abcdef\n"}},
     {4}},
    {"TwoQueriesInOneMessageAnswerApart",
     {ibdev(32, 5), ibwrt(32, "VOLT 2;VOLT?;CURR?\n"), ibrd(32, "2.000;0.5\n")},
     {{5, "CURR?", "0.5\n"}, {5, "VOLT 3;VOLT?", "2.000\n"}},
     {5}},
    {"EndedAtEosWithoutEoi",
     {send(12, "FREQ?"), receive(12, "1.0E+07\r", '\r')},
     {{12, "FREQ?", "1.0E+07\r"}},
     {12}},
    {"AddressThatNeverAnsweredStaysAbsent",
     {ibdev(32, 10), ibwrt(32, "FREQ 5\n", kErr | kCmpl), ibdev(33, 22), ibwrt(33, "INIT\n")},
     {{22, "INIT;*OPC?", "1\n"}},
     {22}},
};

class FromTraceTest : public ::testing::TestWithParam<Recorded> {};

TEST_P(FromTraceTest, BenchAnswersAsRecorded) {
  const Recorded& recorded = GetParam();
  const Conversion conversion = benchFromRecording(recordingOf(recorded.calls), "test.jsonl");
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  ASSERT_TRUE(errors.empty()) << sim::benchErrorText(errors.front()) << "\n" << conversion.bench;
  std::vector<int> pads;
  for (const auto& instrument : bench.instruments) pads.push_back(instrument->config().primaryAddress);
  EXPECT_EQ(pads, recorded.pads) << conversion.bench;
  sim::SimTime now = 0;
  for (const Asked& asked : recorded.asked) {
    sim::Instrument* instrument = nullptr;
    for (const auto& i : bench.instruments)
      if (i->config().primaryAddress == asked.pad) instrument = i.get();
    ASSERT_NE(instrument, nullptr);
    instrument->receive(bytes(asked.message), true, now);
    now += 1000000;
    const std::vector<std::uint8_t>& output = instrument->pendingOutput(now);
    EXPECT_EQ(std::string(output.begin(), output.end()), asked.answer) << asked.message << "\n" << conversion.bench;
    instrument->consumeOutput(output.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Recording, FromTraceTest, ::testing::ValuesIn(recordedSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FromTrace, EndingsAddressesAndPollsAreKept) {
  const Conversion conversion = benchFromRecording(
      recordingOf({send(12, "FREQ?"), receive(12, "1.0E+07\r", '\r'), ibdev(40, 3, 1, 0x61), ibwrt(40, "X?\n"),
                   ibrd(40, "1\n"), ibrsp(40, 0x41), ibrsp(40, 0x01)}),
      "test.jsonl");
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  ASSERT_EQ(bench.instruments.size(), 2u) << conversion.bench;
  const sim::InstrumentConfig& counter = bench.instruments[0]->config();
  EXPECT_FALSE(counter.assertsEoi);
  EXPECT_EQ(counter.responseTerminator, std::uint8_t('\r'));
  sim::Instrument& polled = *bench.instruments[1];
  EXPECT_EQ(polled.config().board, "gpib1");
  EXPECT_EQ(polled.config().secondaryAddress, 0x61);
  EXPECT_EQ(polled.serialPoll(0), 0x41);
  EXPECT_EQ(polled.serialPoll(0), 0x01);
}

struct Unusable {
  const char* name;
  std::string recording;
  const char* problem;  // a part of the message
};

void PrintTo(const Unusable& unusable, std::ostream* out) { *out << unusable.name; }

const std::string goodCall = iotrace::renderJson(ibdev(32, 22));

const Unusable unusableRecordings[] = {
    {"Empty", "", "test.jsonl: no driver calls in the recording (it is empty)"},
    {"OnlyNotes", iotrace::renderJson(iotrace::TraceNote{"t", "note"}), "no driver calls"},
    {"GarbledLine", goodCall + "{\"seq\": oops}\n", "test.jsonl:2: not JSON"},
    {"TextTraceInsteadOfJson", "#1 10:00:00.000000 t1  ibclr(ud=32) = 0x0100\n", "test.jsonl:1: not JSON"},
    {"Truncated", goodCall + goodCall.substr(0, 40), "ends in the middle of this line: truncated?"},
    {"NoInstrumentAnswered", recordingOf({ibdev(32, 10), ibwrt(32, "X\n", kErr | kCmpl)}), "no instrument answered"},
};

class UnusableRecordingTest : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableRecordingTest, IsRefusedWithAReason) {
  const Conversion conversion = benchFromRecording(GetParam().recording, "test.jsonl");
  EXPECT_TRUE(conversion.bench.empty());
  ASSERT_FALSE(conversion.problems.empty());
  EXPECT_NE(conversion.problems.front().find(GetParam().problem), std::string::npos) << conversion.problems.front();
}

INSTANTIATE_TEST_SUITE_P(Recording, UnusableRecordingTest, ::testing::ValuesIn(unusableRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::benchtool
