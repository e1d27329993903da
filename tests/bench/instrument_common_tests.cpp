// IEEE 488.2 common commands, the error queue and the status byte of a
// simulated instrument.
#include <gtest/gtest.h>

#include "simdriver/bench/instrument.h"
#include "tests/bench/instrument_harness.h"

namespace orvane::sim::testing {
namespace {

// One message sent, and the response expected at once ("" for none).
struct Step {
  std::string message;
  std::string response;
};
struct Dialogue {
  const char* name;
  std::vector<Step> steps;
};

class CommonCommandTest : public ::testing::TestWithParam<Dialogue> {};

// Each dialogue gets a new instrument, so the power-on bit, 128, is set when its first step runs;
// that is why several cases read *ESR? first.
TEST_P(CommonCommandTest, AnswersAsTheStandardSays) {
  Harness harness(plainInstrument);
  ASSERT_TRUE(harness.loaded());
  for (const Step& step : GetParam().steps)
    EXPECT_EQ(harness.query(step.message), step.response) << "after " << step.message;
}

// *SRE 255 reads back as 191 = 255 - 64, since bit 6 cannot enable itself. An undefined header
// sets 32, the command error bit. In the summary case 96 is 32, the event summary, plus 64, the
// master summary; *STB? leaves both set, but *ESR? clears the register, and with it both bits.
const Dialogue commonDialogues[] = {
    {"Identity", {{"*IDN?", "ORVANE SIM,PLAIN,0,1.0\n"}}},
    {"IdentityIgnoresCaseAndBlanks", {{"  *idn? \r\n", "ORVANE SIM,PLAIN,0,1.0\n"}}},
    {"PowerOnBitThenClear", {{"*ESR?", "128\n"}, {"*ESR?", "0\n"}}},
    {"EventEnableRoundTrip", {{"*ESE 36", ""}, {"*ESE?", "36\n"}}},
    {"ServiceEnableIgnoresBit6", {{"*SRE 255", ""}, {"*SRE?", "191\n"}}},
    {"EnableOutOfRange", {{"*ESE 256", ""}, {"*ESE?", "0\n"}, {"SYST:ERR?", "-222,\"Data out of range\"\n"}}},
    {"EnableWithoutParameter", {{"*SRE", ""}, {"SYST:ERR?", "-109,\"Missing parameter\"\n"}}},
    {"EnableNotANumber", {{"*SRE ON", ""}, {"SYST:ERR?", "-104,\"Data type error\"\n"}}},
    {"ParameterNotAllowed", {{"*RST 1", ""}, {"SYST:ERR?", "-108,\"Parameter not allowed\"\n"}}},
    {"SelfTest", {{"*TST?", "0\n"}}},
    {"OperationCompleteQuery", {{"*OPC?", "1\n"}}},
    {"OperationCompleteSetsBit0", {{"*ESR?", "128\n"}, {"*OPC", ""}, {"*ESR?", "1\n"}}},
    {"UndefinedHeaderIsCommandError",
     {{"*ESR?", "128\n"}, {"FOO:BAR", ""}, {"*ESR?", "32\n"}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
    {"UnknownCommonCommand", {{"*XYZ", ""}, {"SYST:ERR?", "-113,\"Undefined header\"\n"}}},
    {"NoError", {{"SYST:ERR?", "0,\"No error\"\n"}, {"SYSTEM:ERROR:NEXT?", "0,\"No error\"\n"}}},
    {"ClearStatusEmptiesQueueAndRegister",
     {{"FOO", ""}, {"*CLS", ""}, {"SYST:ERR?", "0,\"No error\"\n"}, {"*ESR?", "0\n"}}},
    {"SeveralQueriesOneResponse", {{"*ESE 4;*ESE?;*OPC?", "4;1\n"}}},
    {"ResetKeepsStatusEnables", {{"*ESE 8;*SRE 16", ""}, {"*RST", ""}, {"*ESE?;*SRE?", "8;16\n"}}},
    {"StatusByteShowsErrorAvailable", {{"FOO", ""}, {"*STB?", "4\n"}}},
    {"StatusByteShowsEventSummaryAndMss",
     {{"*ESE 128;*SRE 32", ""}, {"*STB?", "96\n"}, {"*STB?", "96\n"}, {"*ESR?", "128\n"}, {"*STB?", "0\n"}}},
    {"WaitAndTriggerAccepted", {{"*TRG;*WAI;*OPC?", "1\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Instrument, CommonCommandTest, ::testing::ValuesIn(commonDialogues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorQueue, GivesErrorsOldestFirstThenNoError) {
  Harness harness(plainInstrument);
  harness.send("FOO");
  harness.send("*ESE 999");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "-222,\"Data out of range\"\n");
  EXPECT_EQ(harness.query("SYST:ERR?"), "0,\"No error\"\n");
}

// The queue holds 20 entries. Of 25 errors the first 19 stay, at 0 to 18, the last place is taken
// by -350, and the twenty-first read finds the queue empty.
TEST(ErrorQueue, OverflowKeepsTheOldestAndEndsWithQueueOverflow) {
  Harness harness(plainInstrument);
  for (int i = 0; i < 25; ++i) harness.send("FOO");
  std::vector<std::string> errors;
  for (int i = 0; i < 21; ++i) errors.push_back(harness.query("SYST:ERR?"));
  EXPECT_EQ(errors.front(), "-113,\"Undefined header\"\n");
  EXPECT_EQ(errors[18], "-113,\"Undefined header\"\n");
  EXPECT_EQ(errors[19], "-350,\"Queue overflow\"\n");
  EXPECT_EQ(errors[20], "0,\"No error\"\n");
}

TEST(ServiceRequest, MessageAvailableRequestsServiceAndThePollClearsRqs) {
  Harness harness(plainInstrument);
  Instrument& dmm = harness.instrument();
  harness.send("*SRE 16");
  EXPECT_FALSE(dmm.requestingService(0));
  harness.send("*IDN?");
  EXPECT_TRUE(dmm.requestingService(0));
  EXPECT_EQ(dmm.serialPoll(0), 0x50);  // MAV and RQS
  EXPECT_FALSE(dmm.requestingService(0));
  EXPECT_EQ(dmm.serialPoll(0), 0x10);  // the reason stays, the request does not
  // Reading the answer empties the output, which ends the message-available reason too.
  harness.read();
  EXPECT_EQ(dmm.serialPoll(0), 0x00);
}

TEST(ServiceRequest, OperationCompleteAfterTriggerRequestsServiceWhenTheMeasurementEnds) {
  Harness harness(R"(
[[instrument]]
name = "dmm"
primary_address = 22
trigger_duration = "50ms"
)");
  Instrument& dmm = harness.instrument();
  // *CLS removes the power-on bit, so operation complete is the one event left to watch. The
  // trigger at 1000 runs for 50000, and *OPC sent at 2000 waits for it, so the request comes at
  // 51000.
  harness.send("*CLS;*ESE 1;*SRE 32", 1000);
  dmm.trigger(1000);
  harness.send("*OPC", 2000);
  EXPECT_FALSE(dmm.requestingService(2000));
  ASSERT_TRUE(dmm.serviceRequestAt().has_value());
  EXPECT_EQ(*dmm.serviceRequestAt(), 51000);
  EXPECT_FALSE(dmm.requestingService(50999));
  EXPECT_TRUE(dmm.requestingService(51000));
  EXPECT_EQ(dmm.serialPoll(51000), 0x60);  // ESB and RQS
  EXPECT_FALSE(dmm.requestingService(51000));
  EXPECT_FALSE(dmm.serviceRequestAt().has_value());
  // Reading *ESR? gives 1 and clears the register, so the poll after it finds the event summary
  // gone.
  EXPECT_EQ(harness.query("*ESR?", 52000), "1\n");
  EXPECT_EQ(dmm.serialPoll(52000), 0x00);
}

// Nothing is running, so *OPC sets its bit at the time of the message, 10, and *ESE 1 with *SRE 32
// turns that into a request.
TEST(ServiceRequest, OperationCompleteWithNothingPendingRequestsAtOnce) {
  Harness harness(plainInstrument);
  harness.send("*CLS;*ESE 1;*SRE 32;*OPC", 10);
  EXPECT_TRUE(harness.instrument().requestingService(10));
}

// The request comes from the power-on bit, which *ESE 128 lets through to the event summary and
// *SRE 32 on to the request. *CLS clears the event register, so the request goes without a serial
// poll.
TEST(ServiceRequest, ClearStatusWithdrawsTheRequest) {
  Harness harness(plainInstrument);
  harness.send("*ESE 128;*SRE 32");
  EXPECT_TRUE(harness.instrument().requestingService(0));
  harness.send("*CLS");
  EXPECT_FALSE(harness.instrument().requestingService(0));
}

// The measurement runs from 100 to 5100, and *OPC? holds back its 1 until then.
TEST(ServiceRequest, OperationCompleteQueryWaitsForTheTriggeredMeasurement) {
  Harness harness(R"(
[[instrument]]
name = "dmm"
primary_address = 22
trigger_duration = "5ms"
)");
  harness.send("*TRG;*OPC?", 100);
  EXPECT_EQ(harness.read(5099), "");
  EXPECT_EQ(harness.instrument().outputReadyAt(), 5100);
  EXPECT_EQ(harness.read(5100), "1\n");
}

TEST(ServiceRequest, ParallelPollConfigurationAndIndividualStatus) {
  Harness harness(plainInstrument);
  Instrument& instrument = harness.instrument();
  EXPECT_FALSE(instrument.parallelPollConfig().has_value());
  instrument.configureParallelPoll(3, true);
  EXPECT_EQ(instrument.parallelPollConfig(), std::make_pair(3, true));
  EXPECT_FALSE(instrument.individualStatus(0));
  // The power-on event now reaches the master summary, bit 6. That bit counts for the individual
  // status once *PRE 64 selects it, 64 being the value of bit 6.
  harness.send("*ESE 128;*SRE 32");
  EXPECT_FALSE(instrument.individualStatus(0));  // MSS alone is not ist: *PRE says which bits count
  harness.send("*PRE 64");
  EXPECT_TRUE(instrument.individualStatus(0));
  // A first argument of -1 removes the configuration instead of setting one.
  instrument.configureParallelPoll(-1, false);
  EXPECT_FALSE(instrument.parallelPollConfig().has_value());
}

}  // namespace
}  // namespace orvane::sim::testing
