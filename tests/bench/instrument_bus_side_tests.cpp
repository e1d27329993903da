// What the bus sees of an instrument: message ends, interrupted queries,
// device clear, response times, power, talk-only and listen-only.
#include <gtest/gtest.h>

#include "simdriver/bench/instrument.h"
#include "simdriver/bench/message_scanner.h"
#include "tests/bench/instrument_harness.h"

namespace orvane::sim::testing {
namespace {

// receive takes the bytes, whether EOI came with the last, and the time. Without EOI, pieces are
// joined until the newline arrives, so '*ID' and later '*OPC?' give no answer while they stand
// unfinished.
TEST(MessageEnd, TerminatorEndsAMessageWithoutEoiAndPiecesJoin) {
  Harness harness(plainInstrument);
  Instrument& instrument = harness.instrument();
  instrument.receive(bytesOf("*ID"), false, 0);
  EXPECT_EQ(harness.read(), "");
  instrument.receive(bytesOf("N?\n"), false, 0);
  EXPECT_EQ(harness.read(), "ORVANE SIM,PLAIN,0,1.0\n");
  instrument.receive(bytesOf("*OPC?"), false, 0);
  EXPECT_EQ(harness.read(), "");
  instrument.receive(bytesOf("\n"), false, 0);
  EXPECT_EQ(harness.read(), "1\n");
}

TEST(MessageEnd, SecondMessageInOneWriteInterruptsTheFirstQuery) {
  Harness harness(plainInstrument);
  harness.instrument().receive(bytesOf("*IDN?\n*OPC?\n"), false, 0);
  EXPECT_EQ(harness.read(), "1\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-410,\"Query INTERRUPTED\"\n");
}

TEST(MessageEnd, EoiEndsAMessageWithoutTerminator) {
  Harness harness(plainInstrument);
  harness.instrument().receive(bytesOf("*OPC?"), true, 0);
  EXPECT_EQ(harness.read(), "1\n");
}

TEST(MessageEnd, OwnTerminatorsBothWays) {
  Harness harness(R"(
[[instrument]]
name = "counter"
primary_address = 12
input_terminator = "\r"
response_terminator = "\r"
asserts_eoi = false
)");
  Instrument& counter = harness.instrument();
  EXPECT_FALSE(counter.config().assertsEoi);
  counter.receive(bytesOf("*OPC?\n"), false, 0);  // '\n' is no terminator here
  EXPECT_EQ(harness.read(), "");
  counter.receive(bytesOf("\r"), false, 0);
  EXPECT_EQ(harness.read(), "1\r");
}

TEST(MessageEnd, EoiAloneEndsTheMessageBegun) {
  Harness harness(plainInstrument);
  harness.instrument().receive(bytesOf("*OPC?"), false, 0);
  harness.instrument().receive({}, true, 0);
  EXPECT_EQ(harness.read(), "1\n");
}

TEST(MessageEnd, SemicolonInAQuotedStringIsData) {
  // The raw string needs the delimiter 'toml' because the pattern contains a closing parenthesis
  // followed by a double quote, which would end a string without one.
  Harness harness(R"toml(
[[instrument]]
name = "box"
primary_address = 3

  [[instrument.dialogue]]
  pattern = 'ECHO\? "(.*)"'
  response = "$1"
)toml");
  EXPECT_EQ(harness.query("ECHO? \"a;b\";*OPC?"), "a;b;1\n");
  // An unclosed quote still ends at the terminator.
  harness.instrument().receive(bytesOf("ECHO? \"open\n"), false, 0);
  EXPECT_EQ(harness.read(), "");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-113,\"Undefined header\"\n");
}

TEST(QueryInterrupted, NewMessageDiscardsTheUnreadResponse) {
  Harness harness(plainInstrument);
  harness.send("*IDN?");
  harness.send("*OPC?");
  EXPECT_EQ(harness.read(), "1\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-410,\"Query INTERRUPTED\"\n");
  // 128 + 4: the event register keeps the query error bit although the error itself was read from
  // the queue above.
  EXPECT_EQ(harness.query("*ESR?"), "132\n");  // PON and QYE
}

TEST(QueryInterrupted, EmptyMessageInterruptsNothing) {
  Harness harness(plainInstrument);
  harness.instrument().receive(bytesOf("*IDN?\n"), false, 0);
  harness.instrument().receive(bytesOf("\n"), true, 0);  // NLend after a newline of its own
  EXPECT_EQ(harness.read().substr(0, 11), "ORVANE SIM,");
  EXPECT_EQ(harness.query("SYST:ERR?"), "0,\"No error\"\n");
}

TEST(QueryInterrupted, ResponseStillOnItsWayIsDiscardedToo) {
  Harness harness(R"(
[[instrument]]
name = "slow"
primary_address = 4
response_delay = "10ms"
)");
  // The answer is due at 10000. *CLS at 5000 finds it unread, which drops it and queues -410, and
  // then empties the queue. SYST:ERR? sent at 20000 is due at 30000, so the query reads nothing at
  // its own time and the later read gets 'No error'.
  harness.send("*IDN?", 0);
  harness.send("*CLS", 5000);
  EXPECT_FALSE(harness.instrument().outputReadyAt().has_value());
  EXPECT_EQ(harness.read(20000), "");
  EXPECT_EQ(harness.query("SYST:ERR?", 20000), "");
  EXPECT_EQ(harness.read(30000), "0,\"No error\"\n");  // *CLS came after the -410
}

// Four bytes are taken and the rest stays, which is enough for an interruption. The error is
// queued before the new message runs, so SYST:ERR? finds the -410 that it caused itself.
TEST(QueryInterrupted, PartlyReadResponseCountsAsUnread) {
  Harness harness(plainInstrument);
  harness.send("*IDN?");
  harness.instrument().consumeOutput(4);
  harness.send("SYST:ERR?");
  EXPECT_EQ(harness.read(), "-410,\"Query INTERRUPTED\"\n");
}

TEST(DeviceClear, ClearsInputAndOutputButNotStatus) {
  Harness harness(plainInstrument);
  Instrument& instrument = harness.instrument();
  harness.send("FOO;*ESE 4");
  harness.send("*IDN?");
  instrument.deviceClear(0);
  EXPECT_EQ(harness.read(), "");
  instrument.receive(bytesOf("*ID"), false, 0);  // half a message
  instrument.deviceClear(0);
  // If the half message had stayed, this would arrive as *ID*OPC? and be an undefined header.
  EXPECT_EQ(harness.query("*OPC?"), "1\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "0,\"No error\"\n");  // no -410: the clear emptied the output
  EXPECT_EQ(harness.query("*ESE?"), "4\n");
}

TEST(ResponseTime, ReadyAfterTheResponseDelayPlusAnyExtraDelay) {
  Harness harness(R"(
[[instrument]]
name = "dmm"
primary_address = 22
response_delay = "2ms"
)");
  Instrument& dmm = harness.instrument();
  EXPECT_EQ(dmm.config().responseDelay, 2000);
  EXPECT_FALSE(dmm.outputReadyAt().has_value());
  harness.send("*OPC?", 1000);
  // 1000 + 2000 for the configured delay; at 2999 nothing may be readable yet. Further down the
  // extra delay is added on top: 10000 + 2000 + 500000 = 512000.
  EXPECT_EQ(dmm.outputReadyAt(), 3000);
  EXPECT_TRUE(dmm.pendingOutput(2999).empty());
  EXPECT_EQ(harness.read(3000), "1\n");
  EXPECT_FALSE(dmm.outputReadyAt().has_value());
  dmm.setExtraDelay(500000);
  harness.send("*OPC?", 10000);
  EXPECT_EQ(dmm.outputReadyAt(), 512000);
}

TEST(ResponseTime, MeasurementDurationComesBeforeTheResponse) {
  Harness harness(R"(
[[instrument]]
name = "dmm"
primary_address = 22
response_delay = "1ms"

  [[instrument.reading]]
  query = "MEAS?"
  value = 1
  duration = "20ms"
)");
  // The reading takes 20000 microseconds and the response delay of 1000 follows it, so the answer
  // is due at 21000.
  harness.send("MEAS?", 0);
  EXPECT_EQ(harness.instrument().outputReadyAt(), 21000);
  EXPECT_EQ(harness.read(20999), "");
  EXPECT_EQ(harness.read(21000), "1\n");
}

// *SRE 16 enables the message-available bit. The request is tied to the answer being ready, not to
// the query being taken, so it comes at 3000 and not at 0.
TEST(ResponseTime, MessageAvailableRequestComesWhenTheResponseIsReady) {
  Harness harness(R"(
[[instrument]]
name = "slow"
primary_address = 4
response_delay = "3ms"
)");
  Instrument& slow = harness.instrument();
  harness.send("*SRE 16", 0);
  harness.send("*IDN?", 0);
  EXPECT_EQ(slow.serviceRequestAt(), 3000);
  EXPECT_FALSE(slow.requestingService(2999));
  EXPECT_TRUE(slow.requestingService(3000));
}

// What is sent while the power is off is lost, not kept for later: after switching on, *SRE? gives
// 0 and *ESR? just the power-on bit, 128.
TEST(Power, SwitchedOffInstrumentIsNotThere) {
  Harness harness(R"(
[[instrument]]
name = "gen"
primary_address = 10
powered_on = false
)");
  Instrument& gen = harness.instrument();
  EXPECT_FALSE(gen.config().poweredOn);
  harness.send("*SRE 16;*IDN?");
  EXPECT_EQ(harness.read(), "");
  EXPECT_FALSE(gen.outputReadyAt().has_value());
  EXPECT_EQ(gen.serialPoll(0), 0);
  EXPECT_FALSE(gen.requestingService(0));
  gen.setPoweredOn(true);
  EXPECT_TRUE(gen.config().poweredOn);
  EXPECT_EQ(harness.query("*SRE?;*ESR?"), "0;128\n");
}

// Enable registers, the error queue and the unread answer are lost with the power, unlike in a
// device clear, which keeps the first two.
TEST(Power, SwitchingOffLosesEverythingAndOnStartsFresh) {
  Harness harness(plainInstrument);
  Instrument& instrument = harness.instrument();
  harness.send("*ESE 4;*SRE 32;FOO");
  harness.send("*IDN?");
  instrument.setPoweredOn(false);
  EXPECT_FALSE(instrument.config().poweredOn);
  EXPECT_TRUE(instrument.pendingOutput(0).empty());
  instrument.setPoweredOn(true);
  EXPECT_EQ(harness.query("*ESE?;*SRE?;SYST:ERR?"), "0;0;0,\"No error\"\n");
}

// No query is needed, and response_delay acts as the period: the first reading is due at 1000000,
// and taking it sets the next for 2000000. The two values cycle, so the third is 20.50.
TEST(TalkOnly, SendsItsReadingAgainAndAgain) {
  Harness harness(R"(
[[instrument]]
name = "logger"
primary_address = 15
talk_only = true
response_delay = "1s"

  [[instrument.reading]]
  sequence = [20.5, 20.75]
  format = "%.2f"
)");
  Instrument& logger = harness.instrument();
  EXPECT_TRUE(logger.config().talkOnly);
  EXPECT_EQ(harness.read(999999), "");
  EXPECT_EQ(harness.read(1000000), "20.50\n");
  EXPECT_EQ(logger.outputReadyAt(), 2000000);
  EXPECT_EQ(harness.read(2000000), "20.75\n");
  harness.send("*RST", 2000000);  // it never listens
  EXPECT_EQ(harness.read(3000000), "20.50\n");
}

TEST(ListenOnly, TakesCommandsAndNeverTalks) {
  Harness harness(R"(
[[instrument]]
name = "printer"
primary_address = 1
listen_only = true

  [[instrument.property]]
  name = "lines"
  set = "LINES"
  default = 66
)");
  Instrument& printer = harness.instrument();
  EXPECT_TRUE(printer.config().listenOnly);
  harness.send("LINES 40;*IDN?");
  EXPECT_TRUE(printer.pendingOutput(0).empty());
  EXPECT_FALSE(printer.outputReadyAt().has_value());
}

// Ten bytes over the limit. The message is reported as too long rather than looked up as a header,
// so the first error is -223 and not -113.
TEST(Input, OverlongMessageIsTooMuchData) {
  Harness harness(plainInstrument);
  std::vector<std::uint8_t> flood(MessageScanner::maxMessageBytes + 10, 'A');
  harness.instrument().receive(flood, true, 0);
  EXPECT_EQ(harness.query("SYST:ERR?"), "-223,\"Too much data\"\n");
}

}  // namespace
}  // namespace orvane::sim::testing

namespace orvane::sim::testing {
namespace {

// Arbitrary bytes in any piece sizes leave every shipped instrument working.
TEST(Input, GarbageLeavesTheInstrumentsWorking) {
  Bench bench = defaultBench();
  // The seed is fixed, so the same bytes come on each run and a failure can be repeated.
  std::uint32_t state = 12345;
  auto next = [&state]() { return state = state * 1103515245u + 12345u; };
  for (auto& instrument : bench.instruments) {
    instrument->setPoweredOn(true);
    for (int piece = 0; piece < 200; ++piece) {
      std::vector<std::uint8_t> bytes(next() % 64);
      // Takes the upper bits because the low bits of such a generator repeat after short cycles.
      for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(next() >> 16);
      instrument->receive(bytes, next() % 4 == 0, piece * 10);
      instrument->consumeOutput(instrument->pendingOutput(piece * 10 + 5).size() / 2);
    }
    // The last piece came at 1990, so time does not run backwards here. The clear drops any half
    // message or open block, without which *OPC? could be taken as part of it.
    instrument->deviceClear(5000);
    instrument->receive(bytesOf("*OPC?"), true, 5000);
    std::string expected = std::string("1") + static_cast<char>(*instrument->config().responseTerminator);
    // Read at 1000000, long after the query at 5000, so that slow instruments have had time to
    // answer too.
    EXPECT_EQ(textOf(instrument->pendingOutput(1000000)), expected) << instrument->config().name;
  }
}

}  // namespace
}  // namespace orvane::sim::testing
