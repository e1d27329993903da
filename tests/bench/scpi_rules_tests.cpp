// The IEEE 488.2 and SCPI rules programs rely on: *WAI, the compound header
// path, the default numeric suffix, units with multipliers, numeric
// booleans, the end of a response after *IDN?, and MAV within a message.
#include <gtest/gtest.h>

#include "simdriver/bench/instrument.h"
#include "tests/bench/instrument_harness.h"

namespace orvane::sim::testing {
namespace {

const char* scpiBench = R"(
[[instrument]]
name = "source"
primary_address = 3
identity = "ORVANE SIM,SOURCE,0,1.0"

  [[instrument.property]]
  name = "range"
  set = "[SENSe:]VOLTage[:DC]:RANGe"
  get = "[SENSe:]VOLTage[:DC]:RANGe?"
  default = 10
  unit = "V"

  [[instrument.property]]
  name = "level"
  set = "SOURce1:VOLTage"
  get = "SOURce1:VOLTage?"
  default = 0
  max = 1e7
  unit = "V"

  [[instrument.property]]
  name = "frequency"
  set = "SOURce1:FREQuency"
  get = "SOURce1:FREQuency?"
  default = 1000
  unit = "Hz"

  [[instrument.property]]
  name = "load"
  set = "OUTPut:LOAD"
  get = "OUTPut:LOAD?"
  default = 50
  unit = "OHM"

  [[instrument.property]]
  name = "current"
  set = "CURRent"
  get = "CURRent?"
  default = 0
  unit = "A"

  [[instrument.property]]
  name = "delay"
  set = "TRIGger:DELay"
  get = "TRIGger:DELay?"
  default = 0
  unit = "s"

  [[instrument.property]]
  name = "count"
  set = "SAMPle:COUNt"
  get = "SAMPle:COUNt?"
  default = 1

  [[instrument.property]]
  name = "output"
  set = "OUTPut[:STATe]"
  get = "OUTPut[:STATe]?"
  default = false

  [[instrument.dialogue]]
  message = "INITiate"
  duration = "50ms"
)";

constexpr SimTime ms = 1000;

// A message sent at `at` and what is ready to be read then ("" for nothing);
// an empty message only reads.
struct Step {
  std::string message;
  std::string response;
  SimTime at = 0;
};
struct Rule {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Rule& rule, std::ostream* out) { *out << rule.name; }

const std::string noError = "0,\"No error\"\n";
const std::string undefined = "-113,\"Undefined header\"\n";

const Rule rules[] = {
    // *WAI: what follows runs when the pending operations are done.
    {"WaiHoldsTheRestOfTheMessage", {{"*CLS", ""}, {"INIT;*OPC;*WAI;*ESR?", ""}, {"", "1\n", 50 * ms}}},
    {"WithoutWaiTheOperationIsStillPending", {{"*CLS", ""}, {"INIT;*OPC;*ESR?", "0\n"}}},
    {"WaiHoldsTheMessagesAfterIt",
     {{"*CLS", ""}, {"INIT;*OPC;*WAI", ""}, {"*ESR?", "", 10 * ms}, {"", "", 49 * ms}, {"", "1\n", 50 * ms}}},
    {"WaiWithNothingPendingGoesOn", {{"*CLS;*WAI;*ESR?", "0\n"}}},
    {"WaiAfterTheOperationIsDone", {{"INIT", ""}, {"*CLS;*OPC;*WAI;*ESR?", "1\n", 60 * ms}}},
    {"WaiTwiceInOneMessage", {{"*CLS;INIT;*WAI;INIT;*OPC;*WAI;*ESR?", ""}, {"", "", 99 * ms}, {"", "1\n", 100 * ms}}},
    {"MessageBehindAnUnreadAnswerInterruptsIt",
     {{"INIT;*WAI;*OPC?", ""}, {"*ESE?", ""}, {"", "0\n", 50 * ms}, {"SYST:ERR?", "-410,\"Query INTERRUPTED\"\n"}}},
    // The compound header path.
    {"PathGoesOn", {{"VOLT:DC:RANG 100;RANG 1", ""}, {"VOLT:DC:RANG?", "1\n"}, {"SYST:ERR?", noError}}},
    {"PathOfAQuery", {{"VOLT:DC:RANG 20;RANG?", "20\n"}}},
    {"PathToAnotherNode", {{"OUTP:LOAD 75;STAT ON", ""}, {"OUTP:LOAD?;STAT?", "75;1\n"}}},
    {"LeadingColonStartsAtTheRoot",
     {{"VOLT:DC:RANG 100;:RANG 1", ""}, {"VOLT:DC:RANG?", "100\n"}, {"SYST:ERR?", undefined}}},
    {"CommonCommandKeepsThePath", {{"OUTP:LOAD 75;*CLS;LOAD?", "75\n"}}},
    {"UnknownOnThePathIsTakenFromTheRoot", {{"SENS:VOLT:RANG 20;VOLT:RANG?", "20\n"}}},
    {"EachMessageStartsAtTheRoot", {{"VOLT:DC:RANG 20", ""}, {"RANG?", ""}, {"SYST:ERR?", undefined}}},
    // The numeric suffix 1 is the default.
    {"SuffixOneLeftOut", {{"SOUR:VOLT 2", ""}, {"SOURCE:VOLTAGE?", "2\n"}}},
    {"SuffixOneWritten", {{"SOURCE1:VOLT 3", ""}, {"SOUR1:VOLT?", "3\n"}}},
    {"OtherSuffixIsUnknown", {{"SOUR2:VOLT?", ""}, {"SYST:ERR?", undefined}}},
    {"PathKeepsTheSuffix", {{"SOUR:VOLT 4;FREQ 50;VOLT?;SOUR1:FREQ?", "4;50\n"}}},
    // Units and multipliers, ignoring case: M is milli, MA mega, MHZ and MOHM mega.
    {"UnitAfterABlank", {{"SOUR:VOLT 1.5 V", ""}, {"SOUR:VOLT?", "1.5\n"}}},
    {"MilliVolts", {{"SOUR:VOLT 1500mV", ""}, {"SOUR:VOLT?", "1.5\n"}}},
    {"MilliInCapitals", {{"VOLT:RANG 1500MV", ""}, {"VOLT:RANG?", "1.5\n"}}},
    {"MegaIsMA", {{"SOUR:VOLT 0.002MAV", ""}, {"SOUR:VOLT?", "2000\n"}}},
    {"MilliAmperes", {{"CURR 20MA", ""}, {"CURR?", "0.02\n"}}},
    {"KiloHertz", {{"SOUR:FREQ 2.5kHz", ""}, {"SOUR:FREQ?", "2500\n"}}},
    {"MegaHertz", {{"SOUR:FREQ 1MHZ", ""}, {"SOUR:FREQ?", "1e+06\n"}}},
    {"MegOhms", {{"OUTP:LOAD 2 MOHM", ""}, {"OUTP:LOAD?", "2e+06\n"}}},
    {"KiloOhms", {{"OUTP:LOAD 1.2KOHM", ""}, {"OUTP:LOAD?", "1200\n"}}},
    {"MicroSeconds", {{"TRIG:DEL 250us", ""}, {"TRIG:DEL?", "0.00025\n"}}},
    {"ExponentAndMultiplier", {{"SOUR:VOLT 1.5E3mV", ""}, {"SOUR:VOLT?", "1.5\n"}}},
    {"ScaledValueOutOfRange",
     {{"SOUR:VOLT 20MAV", ""}, {"SOUR:VOLT?", "0\n"}, {"SYST:ERR?", "-222,\"Data out of range\"\n"}}},
    {"OtherUnit", {{"SOUR:VOLT 2 A", ""}, {"SOUR:VOLT?", "0\n"}, {"SYST:ERR?", "-131,\"Invalid suffix\"\n"}}},
    {"UnknownMultiplier", {{"SOUR:VOLT 2QV", ""}, {"SYST:ERR?", "-131,\"Invalid suffix\"\n"}}},
    {"NoUnitDeclared", {{"SAMP:COUN 5 V", ""}, {"SAMP:COUN?", "1\n"}, {"SYST:ERR?", "-138,\"Suffix not allowed\"\n"}}},
    {"SuffixNotLetters", {{"SOUR:VOLT 2 V2", ""}, {"SYST:ERR?", "-104,\"Data type error\"\n"}}},
    // Booleans as numbers are rounded.
    {"BooleanOnePointZero", {{"OUTP 1.0", ""}, {"OUTP?", "1\n"}}},
    {"BooleanRoundedDownIsOff", {{"OUTP ON;OUTP 0.4", ""}, {"OUTP?", "0\n"}}},
    {"BooleanRoundedUpIsOn", {{"OUTP 0.5", ""}, {"OUTP?", "1\n"}}},
    {"BooleanAnyOtherNumberIsOn", {{"OUTP -2", ""}, {"OUTP?", "1\n"}}},
    // An indefinite response ends the response message.
    {"QueryAfterIdentity",
     {{"*IDN?;*ESR?", "ORVANE SIM,SOURCE,0,1.0\n"},
      {"SYST:ERR?", "-440,\"Query UNTERMINATED after indefinite response\"\n"},
      {"*ESR?", "132\n"}}},
    {"CommandAfterIdentityRuns", {{"*IDN?;OUTP ON", "ORVANE SIM,SOURCE,0,1.0\n"}, {"OUTP?;SYST:ERR?", "1;" + noError}}},
    {"IdentityLast", {{"*CLS;*ESR?;*IDN?", "0;ORVANE SIM,SOURCE,0,1.0\n"}}},
    // An earlier answer of the message waits in the output queue: MAV.
    {"StatusByteAfterAnAnswer", {{"*ESE?;*STB?", "0;16\n"}}},
    {"StatusByteAlone", {{"*STB?", "0\n"}}},
    {"MavMakesMssWithSre", {{"*SRE 16", ""}, {"*SRE?;*STB?", "16;80\n"}}},
};

class ScpiRuleTest : public ::testing::TestWithParam<Rule> {};

TEST_P(ScpiRuleTest, AnswersAsAnIeee4882Instrument) {
  Harness harness(scpiBench);
  ASSERT_TRUE(harness.loaded());
  for (const Step& step : GetParam().steps) {
    if (!step.message.empty()) harness.send(step.message, step.at);
    EXPECT_EQ(harness.read(step.at), step.response) << "after " << step.message << " at " << step.at;
  }
}

INSTANTIATE_TEST_SUITE_P(Instrument, ScpiRuleTest, ::testing::ValuesIn(rules),
                         [](const auto& info) { return std::string(info.param.name); });

// The status stays as it is while a message waits: OPC after *WAI comes
// when the operation is done, not when the message arrived.
TEST(WaitCommand, ServiceRequestComesWhenTheOperationIsDone) {
  Harness harness(scpiBench);
  ASSERT_TRUE(harness.loaded());
  Instrument& instrument = harness.instrument();
  harness.send("*CLS;*ESE 1;*SRE 32");
  harness.send("INIT;*WAI;*OPC", 1 * ms);
  EXPECT_EQ(instrument.serviceRequestAt(), 51 * ms);
  EXPECT_FALSE(instrument.requestingService(50 * ms));
  EXPECT_TRUE(instrument.requestingService(51 * ms));
}

// The bus waits for the held message's answer, and a read meanwhile is no error.
TEST(WaitCommand, ReadWaitsForTheHeldMessage) {
  Harness harness(scpiBench);
  ASSERT_TRUE(harness.loaded());
  harness.send("*CLS;INIT;*WAI;*IDN?");
  EXPECT_EQ(harness.instrument().outputReadyAt(), 50 * ms);
  harness.instrument().readWithoutQuery(10 * ms);
  EXPECT_EQ(harness.read(50 * ms), "ORVANE SIM,SOURCE,0,1.0\n");
  EXPECT_EQ(harness.query("SYST:ERR?", 50 * ms), noError);
}

TEST(WaitCommand, DeviceClearDropsTheHeldMessages) {
  Harness harness(scpiBench);
  ASSERT_TRUE(harness.loaded());
  harness.send("*CLS;INIT;*WAI;OUTP ON");
  harness.send("*OPC?", 10 * ms);
  harness.instrument().deviceClear(20 * ms);
  EXPECT_EQ(harness.read(60 * ms), "");
  EXPECT_FALSE(harness.instrument().outputReadyAt().has_value());
  EXPECT_EQ(harness.query("OUTP?", 60 * ms), "0\n");
}

// Faults match a unit by the header the instrument takes it as.
TEST(HeaderPath, FaultsSeeTheHeaderWithItsPath) {
  struct Recorder final : UnitWatcher {
    std::vector<std::string> headers;
    UnitFaults unitReceived(const Instrument&, const std::string& header, SimTime) override {
      headers.push_back(header);
      return {};
    }
  } recorder;
  Harness harness(scpiBench);
  ASSERT_TRUE(harness.loaded());
  harness.instrument().watchUnits(&recorder);
  harness.send("VOLT:DC:RANG 20;RANG?;*CLS;RANG?;:OUTP ON;FOO");
  EXPECT_EQ(recorder.headers,
            (std::vector<std::string>{"VOLT:DC:RANG", "VOLT:DC:RANG?", "*CLS", "VOLT:DC:RANG?", "OUTP", "FOO"}));
}

}  // namespace
}  // namespace orvane::sim::testing
