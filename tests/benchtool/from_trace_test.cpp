// Bench files made from recordings: what the simulator answers on the bench
// made from a small recorded session, and the clear refusal of a recording
// it cannot use.
#include <gtest/gtest.h>

#include "benchtool/from_trace.h"
#include "iotrace/trace_record.h"
#include "simdriver/bench/instrument.h"
#include "tests/support/recorded_calls.h"

namespace orvane::benchtool {
namespace {

using namespace ::orvane::test_support;

// One message put to the made bench and the exact bytes it must answer, line end included. The
// messages leave out the newline that the recorded writes have.
struct Asked {
  int pad;
  std::string message;
  std::string answer;  // "" for none
};

// A device opened to send no EOI with its writes.
TraceRecord withoutEot(TraceRecord opened) {
  // ibdev takes board, pad, sad, tmo, eot and eos in that order, so argument 4 is eot and 0 turns
  // EOI off. The record passed in must therefore be an ibdev's.
  opened.arguments[4].word = 0;
  return opened;
}

// One case: a session to record, then the questions for the bench made from it. State carries over
// from one question to the next, so their order is part of the case.
struct Recorded {
  const char* name;
  std::vector<TraceRecord> calls;
  std::vector<Asked> asked;  // in order, on the bench made from the calls
  // Compared as a whole vector, so the order of the instruments counts as well as their number.
  std::vector<int> pads;     // the instruments the bench has
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the object's bytes.
void PrintTo(const Recorded& recorded, std::ostream* out) { *out << recorded.name; }

// The first case asks three times for two recorded answers and expects 1.5, 1.6, 1.5, so the
// sequence starts over, and "fetc?" counts as the same query. Binary strings pass their length
// because they hold a NUL: "#14", four data bytes and a newline make 8. In the case with quotes,
// "#13" claims the three bytes "a;b", so the semicolon in them separates nothing and three answers
// remain for A?, B? and C?.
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
    {"EndedAtEosWithoutEoi", {send(12, "FREQ?"), receive(12, "1.0E+07\r", '\r')}, {{12, "FREQ?", "1.0E+07\r"}}, {12}},
    {"SemicolonsInQuotesAndBlocksSplitAsTheInstrumentDoes",
     {ibdev(32, 5), ibwrt(32, "A?;B?;C?\n"), ibrd(32, "'x;y';#13a;b;\"p;q\"\n")},
     {{5, "A?", "'x;y'\n"}, {5, "B?", "#13a;b\n"}, {5, "C?", "\"p;q\"\n"}},
     {5}},
    {"BytesAbove127AreKept",
     {ibdev(32, 9), ibwrt(32, "*IDN?\n"), ibrd(32, "ACME,M\xC9TER-5,1,1\n"), ibwrt(32, "U?\n"),
      ibrd(32,
           "\xB0"
           "C\n"),
      ibwrt(32, "U?\n"), ibrd(32, "K\n")},
     {{9, "*IDN?", "ACME,M\xC9TER-5,1,1\n"},
      {9, "U?",
       "\xB0"
       "C\n"},
      {9, "U?", "K\n"}},
     {9}},
    {"DeviceOpenedByIbfindIsAtItsAddress",
     {ibfindDevice(32, "k2000", 16), ibwrt(32, "READ?\n"), ibrd(32, "1.0\n")},
     {{16, "READ?", "1.0\n"}},
     {16}},
    {"MessagesEndAtTheTerminatorNotAtTheWrite",
     {ibdev(32, 5), ibwrt(32, "A?\nB?\n"), ibrd(32, "2\n")},
     {{5, "B?", "2\n"}, {5, "A?", ""}},
     {5}},
    {"WriteWithoutEoiGoesOnInTheNext",
     {withoutEot(ibdev(32, 22)), ibwrt(32, "FETC"), ibwrt(32, "?\n"), ibrd(32, "1.5\n")},
     {{22, "FETC?", "1.5\n"}},
     {22}},
    {"ResponseANewMessageCutIsWhatWasRead",
     {ibdev(32, 7), ibwrt(32, "CURV?\n"), ibrd(32, "#13", kCmpl, 3), ibrd(32, "abc", kCmpl, 3), ibwrt(32, "*IDN?\n"),
      ibrd(32, "ACME,X,1,1\n")},
     {{7, "CURV?", "#13abc\n"}, {7, "*IDN?", "ACME,X,1,1\n"}},
     {7}},
    {"SelfTestAnsweredOtherwiseEachTimeIsADialogue",
     {ibdev(32, 3), ibwrt(32, "*TST?;*OPT?\n"), ibrd(32, "0;MEM\n"), ibwrt(32, "*TST?\n"), ibrd(32, "1\n")},
     {{3, "*TST?", "0\n"}, {3, "*OPT?", "MEM\n"}, {3, "*TST?", "1\n"}},
     {3}},
    {"AddressThatNeverAnsweredStaysAbsent",
     {ibdev(32, 10), ibwrt(32, "FREQ 5\n", kErr | kCmpl), ibdev(33, 22), ibwrt(33, "INIT\n")},
     {{22, "INIT;*OPC?", "1\n"}},
     {22}},
};

// Holds no state; it only ties the Recorded parameter to the suite's name.
class FromTraceTest : public ::testing::TestWithParam<Recorded> {};

// Goes the whole way from recording to bench text to loaded bench, then talks to the instruments
// directly, with no driver between. The bench text is added to failure messages because a wrong
// answer usually has to be traced back to it.
TEST_P(FromTraceTest, BenchAnswersAsRecorded) {
  const Recorded& recorded = GetParam();
  const Conversion conversion = benchFromRecording(recordingOf(recorded.calls), "test.jsonl");
  // The streamed part runs only when the assertion fails, so front() is not called on an empty
  // vector.
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  ASSERT_TRUE(errors.empty()) << sim::benchErrorText(errors.front()) << "\n" << conversion.bench;
  std::vector<int> pads;
  for (const auto& instrument : bench.instruments) pads.push_back(instrument->config().primaryAddress);
  EXPECT_EQ(pads, recorded.pads) << conversion.bench;
  // Simulated time, moved on by hand, so the result does not depend on how fast the test runs.
  sim::SimTime now = 0;
  for (const Asked& asked : recorded.asked) {
    sim::Instrument* instrument = nullptr;
    // Matches by primary address alone and keeps the last match, so a case must not use one
    // address on two boards.
    for (const auto& i : bench.instruments)
      if (i->config().primaryAddress == asked.pad) instrument = i.get();
    // Stops the test before the pointer is used when a case asks an address that the bench does
    // not have.
    ASSERT_NE(instrument, nullptr);
    instrument->receive(bytes(asked.message), true, now);
    // The output is asked for one step later than the message was received, and the steps add up:
    // the third message goes out at 2000000.
    now += 1000000;
    const std::vector<std::uint8_t>& output = instrument->pendingOutput(now);
    // Built from the byte range, so NULs inside a block are compared too. A query without an
    // answer gives an empty output, which equals "".
    EXPECT_EQ(std::string(output.begin(), output.end()), asked.answer) << asked.message << "\n" << conversion.bench;
    // Takes the answer away before the next question; left in place, it could be mixed up with the
    // next one. The reference to the output is not used after this.
    instrument->consumeOutput(output.size());
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Recording, FromTraceTest, ::testing::ValuesIn(recordedSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the configuration of two instruments: a counter whose answers end at CR without EOI, and
// a device on a second board with a secondary address and recorded serial polls.
TEST(FromTrace, EndingsAddressesAndPollsAreKept) {
  const Conversion conversion =
      benchFromRecording(recordingOf({send(12, "FREQ?"), receive(12, "1.0E+07\r", '\r'), ibdev(40, 3, 1, 0x61),
                                      ibwrt(40, "X?\n"), ibrd(40, "1\n"), ibrsp(40, 0x41), ibrsp(40, 0x01)}),
                         "test.jsonl");
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  // Must hold before the instruments are indexed below.
  ASSERT_EQ(bench.instruments.size(), 2u) << conversion.bench;
  const sim::InstrumentConfig& counter = bench.instruments[0]->config();
  // The recorded read ended at its EOS character CR and not with EOI, so the made instrument must
  // end its answers the same way.
  EXPECT_FALSE(counter.assertsEoi);
  EXPECT_EQ(counter.responseTerminator, std::uint8_t('\r'));
  sim::Instrument& polled = *bench.instruments[1];
  EXPECT_EQ(polled.config().board, "gpib1");
  EXPECT_EQ(polled.config().secondaryAddress, 0x61);
  // The two polls return the recorded status bytes in their order: 0x41 has the request bit 0x40
  // set, and 0x01 has the same low bit without it.
  EXPECT_EQ(polled.serialPoll(0), 0x41);
  EXPECT_EQ(polled.serialPoll(0), 0x01);
}

// One case whose result is checked in the bench's text, for comments and settings that the answers
// alone would not show.
struct Written {
  const char* name;
  std::vector<TraceRecord> calls;
  // Looked for one by one, so their order in the text is not checked. An entry may span several
  // lines, and then the lines must follow each other exactly.
  std::vector<std::string> lines;  // each a part of the bench's text
};

void PrintTo(const Written& written, std::ostream* out) { *out << written.name; }

// An ibfind that opened a board under a name of its own, not a device.
TraceRecord renamedBoard() {
  TraceRecord r = ibfind(0, "MYBOARD");
  // Only the board number 0 is filled in; with no device address there, the name stands for gpib0
  // itself.
  r.found = iotrace::FoundAddress{0, {}, {}};
  return r;
}

// A read whose data the recording kept only in part: `kept` is what remains of it.
TraceRecord cutRead(int ud, const std::string& kept) {
  TraceRecord r = ibrd(ud, kept, kEnd | kCmpl, 5000000);
  // The call asked for 5000000 bytes and got 3000000, far more than the few in `kept`, so the
  // count and the stored data differ on purpose.
  r.ibcntl = 3000000;
  // The mark that the data is incomplete. The query must then appear in the bench without a
  // response, not with the shortened one.
  r.truncated = true;
  return r;
}

const Written writtenBenches[] = {
    {"IbfindNameNamesTheInstrument",
     {ibfindDevice(32, "k2000", 16), ibwrt(32, "*IDN?\n"), ibrd(32, "KEITHLEY,MODEL 2000,1,A\n")},
     {"name = \"k2000\"  # the name ibfind opened it by\nprimary_address = 16\n"}},
    {"IbfindNameThatIsNoBenchName",
     {ibfindDevice(32, "my dmm", 16), ibwrt(32, "*IDN?\n"), ibrd(32, "ACME,DMM-1,1,A\n")},
     {"# ibfind opened it as \"my dmm\", which a bench cannot name an instrument", "name = \"dmm-1\"\n"}},
    {"TriggerWaitedForIsTheTriggerDuration",
     {ibdev(32, 22), ibwrt(32, "*CLS;*ESE 1;*SRE 32\n"), ibtrg(32), ibwrt(32, "*OPC\n"), waitSrq(50321),
      ibrsp(32, 0x60)},
     {"trigger_duration = \"50321us\""}},
    {"StarTrgIsATrigger",
     {ibdev(32, 22), ibwrt(32, "*TRG;*OPC\n"), waitSrq(7000), ibrsp(32, 0x60)},
     {"trigger_duration = \"7000us\""}},
    {"CommandWaitedForIsItsDuration",
     {ibdev(32, 22), ibwrt(32, "CONF\n"), ibwrt(32, "INIT;*OPC\n"), waitSrq(20000), ibrsp(32, 0x60)},
     {"  message = \"CONF\"\n\n  [[instrument.dialogue]]\n  message = \"INIT\"\n  duration = \"20000us\""}},
    {"ReadsOnIbfindWithoutAddressAreLeftOutByLine",
     {ibdev(33, 5), ibwrt(33, "X?\n"), ibrd(33, "1\n"), ibfind(32, "k2000"), ibwrt(32, "*IDN?\n"), ibrd(32, "K\n")},
     {"# left out, line 6: ibwrt on the descriptor of ibfind \"k2000\", whose address the recording does not give\n",
      "# left out, line 7: ibrd on the descriptor"}},
    {"RenamedBoardIsSaid",
     {renamedBoard(), ibdev(33, 5), ibwrt(33, "X?\n"), ibrd(33, "1\n")},
     {"# left out, line 2: ibfind \"MYBOARD\" opened board gpib0; the simulated driver knows boards by the names"}},
    {"QueryABenchCannotHoldIsLeftOutWithItsAnswer",
     {ibdev(33, 5), ibwrt(33, "M\xC9T?;A?\n"), ibrd(33, "1;2\n"), ibwrt(33, "[X?\n"), ibrd(33, "3\n")},
     {"# left out, line 3: the query \"M\\xc9T?\": a bench's message holds printable ASCII only\n",
      "# left out, line 5: the query \"[X?\": its header ", "  message = \"A?\"\n  response = \"2\"\n"}},
    {"DataTheRecordingCutIsLeftOut",
     {ibdev(33, 5), ibwrt(33, "A?\n"), cutRead(33, "1234"), ibwrt(33, "B?\n"), ibrd(33, "2\n")},
     {"# left out, line 4: ibrd: the recording keeps only the first bytes of its data\n", "  message = \"A?\"\n\n",
      "  message = \"B?\"\n  response = \"2\"\n"}},
    {"RefusedCommandIsTheOneNeverFollowedByNoError",
     {ibdev(33, 5), ibwrt(33, "P 1;Q 2\n"), ibwrt(33, "SYST:ERR?\n"), ibrd(33, "-113,\"Undefined header\"\n"),
      ibwrt(33, "P 1\n"), ibwrt(33, "SYST:ERR?\n"), ibrd(33, "0,\"No error\"\n")},
     {"# left out, the command \"Q 2\": the instrument raised -113 for it", "  message = \"P 1\"\n"}},
    {"RefusalThatCannotBeToldApartKeepsBoth",
     {ibdev(33, 5), ibwrt(33, "P 1;Q 2\n"), ibwrt(33, "SYST:ERR?\n"), ibrd(33, "-113,\"Undefined header\"\n")},
     {"  message = \"P 1\"\n", "  message = \"Q 2\"\n"}},
    {"AddressABenchCannotHoldIsLeftOut",
     {ibdev(33, 5), ibwrt(33, "A?\n"), ibrd(33, "1\n"), ibdev(34, 31), ibwrt(34, "A?\n"), ibrd(34, "1\n")},
     {"# left out, the instrument at gpib0 pad 31: a bench holds boards gpib0 .. gpib3, primary addresses 1 .. 30"}},
    {"UnsplittableAnswersAreLeftOutByLine",
     {ibdev(33, 5), ibwrt(33, "A?;B?\n"), ibrd(33, "1;2;3\n")},
     {"# left out, line 4: the answers of 2 queries in one message could not be told apart in \"1;2;3\"\n"}},
};

// The bench made from the calls holds each of `says` and none of `saysNot`.
void expectBench(const std::vector<TraceRecord>& calls, const std::vector<std::string>& says,
                 const std::vector<std::string>& saysNot = {}) {
  // The bench is not loaded here; only its text is searched.
  const Conversion conversion = benchFromRecording(recordingOf(calls), "test.jsonl");
  // ASSERT returns from this helper alone, not from the test, so a caller should not do more work
  // that relies on it.
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  // The whole bench is printed with a missing part, so that the nearest actual wording can be
  // seen.
  for (const std::string& line : says)
    EXPECT_NE(conversion.bench.find(line), std::string::npos) << line << "\n" << conversion.bench;
  for (const std::string& line : saysNot)
    EXPECT_EQ(conversion.bench.find(line), std::string::npos) << line << "\n" << conversion.bench;
}

class WrittenBenchTest : public ::testing::TestWithParam<Written> {};

// Has no list of absent texts, so the default empty one applies.
TEST_P(WrittenBenchTest, Says) { expectBench(GetParam().calls, GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Recording, WrittenBenchTest, ::testing::ValuesIn(writtenBenches),
                         [](const auto& info) { return std::string(info.param.name); });

// A read that got nothing before its time limit, and a write that found no listener.
TraceRecord timedOut(int ud) {
  // 0x4000 is the TIMO bit of ibsta. It stands beside ERR here, as a device read reports a time
  // limit that has passed.
  TraceRecord r = ibrd(ud, "", kErr | 0x4000 | kCmpl);
  // Makes the record say that there was no data at all, which is not the same as an empty piece of
  // data.
  r.received.reset();
  r.iberr = 6;  // EABO
  return r;
}

// Has ERR without TIMO, so the failure is told from a timeout by both the status and the error
// code.
TraceRecord unheard(int ud, const std::string& data) {
  TraceRecord r = ibwrt(ud, data, kErr | kCmpl);
  r.iberr = 2;  // ENOL
  return r;
}

// A WaitSRQ that saw no request before the board's time limit.
TraceRecord waitSrqInVain() {
  TraceRecord r = waitSrq(0);
  // The wait itself did not fail, so there is no ERR bit, only TIMO.
  r.ibsta = 0x4000 | kCmpl;
  // The flag that WaitSRQ hands back: 0 means that no device requested service.
  r.outputs = {{ArgRole::OutFlag, {0}}};
  return r;
}

// A device clear that succeeded. Its status holds no error even when the device it was meant for
// is off, as long as something else listens on the bus, and one case below relies on this.
TraceRecord ibclr(int ud) { return call("ibclr", {{ArgRole::Ud, ud, {}, {}}}, kCmpl, 0); }

// Like Written, with texts that must not appear, since a failure explained by one kind of fault
// must not be written as another kind too.
struct Failed {
  const char* name;
  std::vector<TraceRecord> calls;
  std::vector<std::string> lines;   // each a part of the bench's text
  std::vector<std::string> absent;  // none of them in it
};

void PrintTo(const Failed& failed, std::ostream* out) { *out << failed.name; }

// The failures a fault reproduces, counted as the simulator counts a fault's matches. A read
// that times out takes the device's time limit (10 s here) where the recording has no clock.
const Failed failedSessions[] = {
    {"QueryAnsweredAtOtherTimesIsANoResponseFault",
     {ibdev(32, 22), ibwrt(32, "MEAS?\n"), timedOut(32), ibwrt(32, "meas?\n"), ibrd(32, "1\n"), ibwrt(32, "MEAS?\n"),
      timedOut(32), ibwrt(32, "X;MEAS?\n"), timedOut(32), ibwrt(32, "MEAS?\n"), ibrd(32, "1\n")},
     {"kind = \"no_response\"\non = \"MEAS?\"\noccurrence = 1\n\n",
      "kind = \"no_response\"\non = \"MEAS?\"\noccurrence = 3\ntimes = 2\n"},
     {"left out"}},
    {"QueryNeverAnsweredIsLeftToTheSimulator",
     {ibdev(32, 22), ibwrt(32, "FOO?\n"), timedOut(32), ibwrt(32, "A?\n"), ibrd(32, "1\n")},
     {"# left out, the query \"FOO?\" got no answer"},
     {"[[fault]]"}},
    {"SwitchedOffAfterAMessageAndBackIsAPowerOffFault",
     {ibdev(32, 22), ibwrt(32, "VOLT 1\n"), ibwrt(32, "MEAS?\n"), timedOut(32), unheard(32, "MEAS?\n"), timedOut(32),
      ibwrt(32, "MEAS?\n"), ibrd(32, "1\n")},
     {"# line 6: no listener (ENOL) after it took MEAS? (match 1); it listened again at line 8\n[[fault]]\n"
      "instrument = \"dev22\"\nkind = \"power_off\"\non = \"MEAS?\"\noccurrence = 1\nlasts = \"15s\"\n"},
     {"no_response", "listen_only"}},
    {"SwitchedOffToTheEnd",
     {ibdev(32, 22), ibwrt(32, "MEAS?\n"), ibrd(32, "1\n"), ibwrt(32, "MEAS?\n"), unheard(32, "MEAS?\n")},
     {"kind = \"power_off\"\non = \"MEAS?\"\noccurrence = 2\n", "; it never listened again\n"},
     {"lasts"}},
    {"ServiceRequestThatNeverCameIsABusyFault",
     {ibdev(32, 22), ibwrt(32, "*CLS;*ESE 1;*SRE 32\n"), ibwrt(32, "INIT;*OPC\n"), waitSrqInVain(),
      ibwrt(32, "*OPC?\n"), ibrd(32, "1\n")},
     {"# line 5: a wait for its service request timed out after it took *OPC (match 1); its operations completed "
      "by line 7\n[[fault]]\ninstrument = \"dev22\"\nkind = \"busy\"\non = \"*OPC\"\noccurrence = 1\nlasts = "
      "\"10s\"\n"},
     {}},
    {"ClearThatWentThroughWhileOffHasAListenerStandIn",
     {ibdev(32, 22), ibdev(33, 30), unheard(33, "X\n"), ibwrt(32, "MEAS?\n"), timedOut(32), ibclr(32),
      unheard(32, "MEAS?\n")},
     {"# gpib0 pad 29: line 7: a device clear or trigger went through while the device it was for was switched "
      "off, so another device listened on gpib0; this one stands in for it\n[[instrument]]\nname = \"dev29\"\n"
      "primary_address = 29\nlisten_only = true\n"},
     {}},
};

class FailedSessionTest : public ::testing::TestWithParam<Failed> {};

// In the first case MEAS? is sent five times, counting "meas?" and the one in "X;MEAS?". Numbers
// 1, 3 and 4 time out, so one fault has occurrence 1 and the other has occurrence 3 with times 2.
// The lone X in that message does not count as a match.
TEST_P(FailedSessionTest, WritesItsFaults) { expectBench(GetParam().calls, GetParam().lines, GetParam().absent); }

INSTANTIATE_TEST_SUITE_P(Recording, FailedSessionTest, ::testing::ValuesIn(failedSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// A long run of equal answers must not fill the bench with copies, yet the change at the end has
// to survive.
TEST(FromTrace, ARepeatedAnswerIsKeptOnce) {
  std::vector<TraceRecord> calls{ibdev(32, 22)};
  for (int i = 0; i < 1000; ++i) {
    calls.push_back(ibwrt(32, "FETC?\n"));
    // Rounds 0 to 998 answer 1.5, and only the last, 999, answers 1.6.
    calls.push_back(ibrd(32, i < 999 ? "1.5\n" : "1.6\n"));
  }
  const Conversion conversion = benchFromRecording(recordingOf(calls), "test.jsonl");
  ASSERT_TRUE(conversion.problems.empty()) << conversion.problems.front();
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBench(conversion.bench, "made.toml", &errors);
  // Checked before the first instrument is looked at.
  ASSERT_TRUE(errors.empty());
  // Nothing in the recording names the device, so its name is made from its address: "dev" and 22.
  EXPECT_EQ(bench.instruments.at(0)->config().name, "dev22");
  // 999 answers of 1.5, then 1.6: in that order, as recorded.
  EXPECT_NE(conversion.bench.find("\"1.5\",\n    \"1.6\",\n  ]"), std::string::npos);
}

// One recording that must be refused, with the reason to be given.
struct Unusable {
  const char* name;
  // The raw text and not a list of calls, since several cases are not valid recordings and could
  // not be built from calls.
  std::string recording;
  const char* problem;  // a part of the message
};

void PrintTo(const Unusable& unusable, std::ostream* out) { *out << unusable.name; }

const std::string goodCall = recordingOf({ibdev(32, 22)});

const Unusable unusableRecordings[] = {
    {"Empty", "", "test.jsonl: no driver calls in the recording (it is empty)"},
    {"OnlyNotes", iotrace::renderJson(iotrace::TraceNote{"t", "note"}), "no driver calls"},
    {"GarbledLine", goodCall + "{\"seq\": oops}\n", "test.jsonl:3: not JSON"},
    {"TextTraceInsteadOfJson", "#1 10:00:00.000000 t1  ibclr(ud=32) = 0x0100\n#2 10:00:00.000001 t1  ibclr(ud=32)\n",
     "test.jsonl:1: this is a trace in text lines; JSON Lines are needed"},
    {"Truncated", goodCall + goodCall.substr(0, 40), "test.jsonl:3: not JSON: "},
    {"SeqUsedTwice", goodCall + numbered(ibdev(33, 5), 1), "test.jsonl:3: seq 1 is used twice (also on line 2)"},
    {"NoInstrumentAnswered", recordingOf({ibdev(32, 10), ibwrt(32, "X\n", kErr | kCmpl)}), "no instrument answered"},
};

class UnusableRecordingTest : public ::testing::TestWithParam<Unusable> {};

// A refusal has two sides: no bench text at all, not even a partial one, and at least one problem.
TEST_P(UnusableRecordingTest, IsRefusedWithAReason) {
  const Conversion conversion = benchFromRecording(GetParam().recording, "test.jsonl");
  EXPECT_TRUE(conversion.bench.empty());
  // Guards the front() below.
  ASSERT_FALSE(conversion.problems.empty());
  // Only the first problem is compared, and as a part of it, so more problems may follow.
  EXPECT_NE(conversion.problems.front().find(GetParam().problem), std::string::npos) << conversion.problems.front();
}

INSTANTIATE_TEST_SUITE_P(Recording, UnusableRecordingTest, ::testing::ValuesIn(unusableRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::benchtool
