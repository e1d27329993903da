// Reading bench files: the default bench, a good file, and every kind of
// fault reported with its file and line.
#include <gtest/gtest.h>

#include <stdexcept>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {
namespace {

// Compares the name exactly, case included. The pointer belongs to the bench, so it lasts no
// longer than that; null lets the caller name the missing instrument in its own message.
const Instrument* named(const Bench& bench, const std::string& name) {
  for (const auto& instrument : bench.instruments)
    if (instrument->config().name == name) return instrument.get();
  return nullptr;
}

// Checks the set from both sides: the count catches an instrument too many, the loop one that is
// missing or changed. Lookup is by name, so the order in the bench does not matter.
TEST(DefaultBench, HasTheShippedInstruments) {
  Bench bench = defaultBench();
  EXPECT_EQ(bench.sourceName, "(default bench)");
  struct Expected {
    const char* name;
    int address;
    bool poweredOn;
  };
  const Expected expected[] = {
      {"dmm", 22, true}, {"psu", 5, true}, {"scope", 7, true}, {"counter", 12, true}, {"gen", 10, false}};
  ASSERT_EQ(bench.instruments.size(), std::size(expected));
  for (const Expected& entry : expected) {
    const Instrument* instrument = named(bench, entry.name);
    ASSERT_NE(instrument, nullptr) << entry.name;
    EXPECT_EQ(instrument->config().board, "gpib0");
    EXPECT_EQ(instrument->config().primaryAddress, entry.address) << entry.name;
    EXPECT_EQ(instrument->config().poweredOn, entry.poweredOn) << entry.name;
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(instrument->config().identity.rfind("ORVANE SIM,", 0), 0u) << entry.name;
  }
  const InstrumentConfig& counter = named(bench, "counter")->config();
  // Without EOI, the carriage return is the mark left that ends an answer; the loader refuses a
  // bench with neither, as NoEoiNoTerminator shows.
  EXPECT_FALSE(counter.assertsEoi);
  EXPECT_EQ(counter.responseTerminator, std::uint8_t('\r'));
}

// Like named, but gives an instrument that can be sent messages, and throws instead of returning
// null: GoogleTest reports the exception as a failure of the running test, so callers need no
// check.
Instrument& defaultInstrument(Bench& bench, const std::string& name) {
  for (auto& instrument : bench.instruments)
    if (instrument->config().name == name) return *instrument;
  throw std::runtime_error("no instrument " + name);
}

// One exchange with an instrument, without bus or driver: the message goes in at `sentAt`, and
// what is ready by `readAt` is taken out. Times are simulated microseconds, so 1000000 leaves a
// second for a delayed answer. Setting commands go through it too, with the result ignored.
std::string ask(Instrument& instrument, const std::string& message, SimTime sentAt, SimTime readAt) {
  instrument.receive(std::vector<std::uint8_t>(message.begin(), message.end()), true, sentAt);
  const std::vector<std::uint8_t>& output = instrument.pendingOutput(readAt);
  std::string text(output.begin(), output.end());
  instrument.consumeOutput(text.size());
  return text;
}

struct Shipped {
  const char* name;
  const char* instrument;
  const char* message;
  const char* response;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shipped;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Shipped& shipped, std::ostream* out) { *out << shipped.name; }

class DefaultBenchAnswers : public ::testing::TestWithParam<Shipped> {};

// A fresh bench for each case, so a setting, a queued error or a place in a sequence does not
// carry over from one entry to the next.
TEST_P(DefaultBenchAnswers, AsDocumented) {
  Bench bench = defaultBench();
  const Shipped& shipped = GetParam();
  EXPECT_EQ(ask(defaultInstrument(bench, shipped.instrument), shipped.message, 0, 1000000), shipped.response);
}

// Answers to several queries in one message come joined by ';' with one terminator at the end. In
// PsuVoltageLimit the refused 31 leaves the setting at 0.000 and queues -222, which SYST:ERR? then
// reads. In PsuSettingsWithUnits 1500mV is 1.500 and 250 MA is 0.250, so MA is milliamperes. In
// DmmRangeWithUnitOnThePath the bare RANG? is taken under VOLT:DC, the path of the unit before it.
const Shipped shippedAnswers[] = {
    {"DmmIdentity", "dmm", "*IDN?", "ORVANE SIM,DMM-100,0001,1.0\n"},
    {"DmmFetchSequence", "dmm", "FETC?;FETC?", "+1.234500E+00;+1.234600E+00\n"},
    {"DmmEcho", "dmm", "ECHO? \"hello there\"", "hello there\n"},
    {"DmmRangeLimit", "dmm", "VOLT:DC:RANG 2000;SYST:ERR?", "-222,\"Data out of range\"\n"},
    {"PsuVoltageLimit", "psu", "VOLT 31;VOLT?;SYST:ERR?", "0.000;-222,\"Data out of range\"\n"},
    {"PsuSettings", "psu", "VOLT 12.5;CURR 1.25;OUTP ON;VOLT?;CURR?;OUTP?", "12.500;1.250;1\n"},
    {"CounterEndsWithCarriageReturn", "counter", "FREQ?", "1.000001E+07\r"},
    {"GenIsOff", "gen", "*IDN?", ""},
    // The long forms a manual writes, beside the short ones above.
    {"DmmLongFetch", "dmm", "FETCH?;fetch?", "+1.234500E+00;+1.234600E+00\n"},
    {"DmmLongConfigure", "dmm", "CONFIGURE VOLT:AC;CONF?;CONFigure?", "VOLT:AC;VOLT:AC\n"},
    {"DmmQuotedFunction", "dmm", "CONF \"CURR:DC\";CONF?", "CURR:DC\n"},
    {"DmmRangeWithoutTheOptionalNode", "dmm", "VOLTAGE:RANGE 2;VOLT:DC:RANG?;VOLT:RANG?",
     "+2.000000E+00;+2.000000E+00\n"},
    {"DmmLongVersion", "dmm", "SYSTEM:VERSION?;SYST:VERS?", "1999.0;1999.0\n"},
    {"DmmLongError", "dmm", "SYSTem:ERRor?", "0,\"No error\"\n"},
    {"PsuLongSettings", "psu", "VOLTAGE 2.5;CURRENT 0.5;OUTPUT ON;VOLT?;CURR?;OUTP?", "2.500;0.500;1\n"},
    {"PsuLongMeasure", "psu", "MEASURE:CURRENT:DC?;MEAS:CURR?", "0.0000;0.0000\n"},
    {"ScopeLongSource", "scope", "DATA:SOURCE CH2;DAT:SOU?", "CH2\n"},
    {"CounterLongFrequency", "counter", "FREQUENCY?", "1.000001E+07\r"},
    // Units on the number properties, and the header path.
    {"PsuSettingsWithUnits", "psu", "VOLT 1500mV;CURR 250 MA;VOLT?;CURR?", "1.500;0.250\n"},
    {"DmmRangeWithUnitOnThePath", "dmm", "VOLT:DC:RANG 100 V;RANG?", "+1.000000E+02\n"},
};
// The name generator needs names that are unique and hold only letters, digits and underscores, as
// GoogleTest requires of test names.
INSTANTIATE_TEST_SUITE_P(Shipped, DefaultBenchAnswers, ::testing::ValuesIn(shippedAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A reading that follows another instrument's setting: gain, offset, the
// limit, and a noise within its size that each run repeats.
TEST(BenchFile, AReadingFollowsASettingOfAnotherInstrument) {
  // `follows` names PSU and voltage in another case than the psu and Voltage they refer to, so the
  // lookup must ignore case. NOISY? gives no gain or offset and is expected to follow the setting
  // one to one. `seed` makes its noise repeatable.
  const std::string text = R"(
[[instrument]]
name = "psu"
primary_address = 5
  [[instrument.property]]
  name = "Voltage"
  set = "VOLT"
  get = "VOLT?"
  default = 1.0
[[instrument]]
name = "dmm"
primary_address = 22
seed = 7
  [[instrument.reading]]
  query = "EXACT?"
  follows = { instrument = "PSU", property = "voltage", gain = 2.0, offset = 0.5, limit = [-100, 20] }
  format = "%.4f"
  [[instrument.reading]]
  query = "NOISY?"
  follows = { instrument = "psu", property = "voltage", noise = 0.01 }
  format = "%.6f"
)";
  // Runs the scenario on a newly loaded bench and returns the noisy readings, so that two runs can
  // be compared. The checks are EXPECT because ASSERT returns without a value, which a lambda with
  // a result cannot do.
  auto noisyReadings = [&text]() {
    std::optional<BenchError> error;
    Bench bench = loadBench(text, "linked.toml", &error);
    // The text after << is evaluated only on failure, so `error` is not dereferenced while it is
    // empty.
    EXPECT_FALSE(error.has_value()) << benchErrorText(*error);
    Instrument& psu = *bench.instruments.at(0);
    Instrument& dmm = *bench.instruments.at(1);
    EXPECT_EQ(ask(dmm, "EXACT?", 0, 0), "2.5000\n");  // the default setting before any command
    ask(psu, "VOLT 3", 0, 0);
    // The next query already shows the new setting: 3 * 2.0 + 0.5 = 6.5, with four decimals from
    // the format.
    EXPECT_EQ(ask(dmm, "EXACT?", 0, 0), "6.5000\n");
    ask(psu, "VOLT 12", 0, 0);
    EXPECT_EQ(ask(dmm, "EXACT?", 0, 0), "20.0000\n");  // 24.5 beyond the limit
    std::vector<std::string> noisy;
    for (int i = 0; i < 20; ++i) {
      noisy.push_back(ask(dmm, "NOISY?", 0, 0));
      // The setting is still 12 and this reading has no limit, so the noise alone may move it,
      // between 11.99 and 12.01.
      EXPECT_NEAR(std::stod(noisy.back()), 12.0, 0.01) << noisy.back();
    }
    // Without this, a noise that was always zero would pass the checks above.
    EXPECT_NE(noisy.front(), noisy.back());
    return noisy;
  };
  // Two loads with the same seed must give the same twenty readings, noise included; the formatted
  // texts are compared, not rounded numbers.
  EXPECT_EQ(noisyReadings(), noisyReadings());
}

TEST(DefaultBench, DmmReadsTheSupplysVoltageSetting) {
  Bench bench = defaultBench();
  ask(defaultInstrument(bench, "psu"), "VOLT 12.5", 0, 0);
  // A band, 12.4998 to 12.5008, so that a small deviation passes while a reading that ignored the
  // setting would not.
  EXPECT_NEAR(std::stod(ask(defaultInstrument(bench, "dmm"), "READ?", 0, 1000000)), 12.5003, 0.0005);  // 6 digits
}

TEST(DefaultBench, ScopeCurveIsABlockWithAwkwardBytes) {
  Bench bench = defaultBench();
  std::string curve = ask(defaultInstrument(bench, "scope"), "CURV?", 0, 1000000);
  const unsigned char bytes[] = {0x00, 0x0A, 0x0D, 0x80, 0xFF, 0x7F, 0x3B, 0x23, 0x00, 0x0A, 0x41, 0xC8};
  // An IEEE 488.2 definite-length block: after '#', the 2 says that two digits follow, and 12 is
  // the number of data bytes. The string is built with an explicit size because the first byte is
  // zero, where a plain C string would end. The terminator comes after the counted bytes.
  EXPECT_EQ(curve, "#212" + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + "\n");
}

TEST(DefaultBench, DmmRequestsServiceWhenItsMeasurementCompletes) {
  Bench bench = defaultBench();
  Instrument& dmm = defaultInstrument(bench, "dmm");
  // *ESE 1 lets the operation-complete event into the event summary, *SRE 32 lets that summary
  // (bit 5) request service, INIT starts a measurement and *OPC sets the event when it completes.
  // The order matters: *OPC after INIT has the measurement to wait for.
  ask(dmm, "*CLS;*ESE 1;*SRE 32;INIT;*OPC", 0, 0);
  EXPECT_EQ(dmm.serviceRequestAt(), 50000);
  EXPECT_FALSE(dmm.requestingService(49999));
  EXPECT_TRUE(dmm.requestingService(50000));
  // 0x60 is 0x20, the event summary, plus 0x40, the request for service.
  EXPECT_EQ(dmm.serialPoll(50000), 0x60);
}

// Keeps the built-in bench and the file in step by their instrument count and names, in order; the
// other settings are not compared here. The file's path comes from a macro that must be defined
// when this is compiled.
TEST(DefaultBench, IsTheFileInTheSourceTree) {
  std::optional<BenchError> error;
  Bench bench = loadBenchFile(ORVANE_DEFAULT_BENCH_FILE, &error);
  ASSERT_FALSE(error.has_value()) << benchErrorText(*error);
  Bench builtIn = defaultBench();
  ASSERT_EQ(bench.instruments.size(), builtIn.instruments.size());
  for (std::size_t i = 0; i < bench.instruments.size(); ++i)
    EXPECT_EQ(bench.instruments[i]->config().name, builtIn.instruments[i]->config().name);
}

TEST(BenchFile, ReadsEverySetting) {
  std::optional<BenchError> error;
  // The second instrument leaves out keys that the first one sets, so that their defaults show.
  // Both sit at primary address 30 of gpib1, which is allowed because their secondary addresses
  // differ; the same address twice is refused, as in DuplicateAddress.
  Bench bench = loadBench(R"(
[[instrument]]
name = "meter-2"
board = "gpib1"
primary_address = 30
secondary_address = 3
identity = "ORVANE SIM,M2,9,2.0"
input_terminator = "\r"
response_terminator = 255
asserts_eoi = false
response_delay = "1.5ms"
talk_only = true

[[instrument]]
name = "meter_3"
board = "gpib1"
primary_address = 30
secondary_address = 0x64
response_terminator = ""
listen_only = true
powered_on = false
)",
                          "good.toml", &error);
  ASSERT_FALSE(error.has_value()) << benchErrorText(*error);
  ASSERT_EQ(bench.instruments.size(), 2u);
  const InstrumentConfig& first = bench.instruments[0]->config();
  EXPECT_EQ(first.name, "meter-2");
  EXPECT_EQ(first.board, "gpib1");
  EXPECT_EQ(first.primaryAddress, 30);
  // A secondary address may be written as a small number or as its bus byte, and is kept as the
  // byte: 3 becomes 0x60 + 3 = 0x63, while 0x64 below stays as it is. A value between the two
  // ranges, such as 40, is refused.
  EXPECT_EQ(first.secondaryAddress, 0x63);
  EXPECT_EQ(first.identity, "ORVANE SIM,M2,9,2.0");
  EXPECT_EQ(first.inputTerminator, std::uint8_t('\r'));
  EXPECT_EQ(first.responseTerminator, std::uint8_t(255));
  EXPECT_FALSE(first.assertsEoi);
  // Kept in microseconds: 1.5 ms is 1500.
  EXPECT_EQ(first.responseDelay, 1500);
  EXPECT_TRUE(first.talkOnly);
  const InstrumentConfig& second = bench.instruments[1]->config();
  EXPECT_EQ(second.secondaryAddress, 0x64);
  EXPECT_FALSE(second.responseTerminator.has_value());
  // Left out in the text, so true by default; that is what lets this instrument do without a
  // terminator.
  EXPECT_TRUE(second.assertsEoi);
  EXPECT_EQ(second.inputTerminator, std::uint8_t('\n'));
  EXPECT_TRUE(second.listenOnly);
  EXPECT_FALSE(second.poweredOn);
}

TEST(BenchFile, EmptyFileIsABenchWithoutInstruments) {
  // Starts filled, so the check below proves that a good load clears the caller's error rather
  // than leaving it alone.
  std::optional<BenchError> error = BenchError{};
  Bench bench = loadBench("# nothing here\n", "empty.toml", &error);
  EXPECT_FALSE(error.has_value());
  EXPECT_TRUE(bench.instruments.empty());
}

TEST(BenchFile, NonAsciiInStringsAndCommentsIsKept) {
  std::optional<BenchError> error;
  // The byte order mark stands in its own ordinary literal because a raw string would keep \x as
  // text. The quotes in the comment line must not open a string, or all that follows would be read
  // wrongly. The literals 'é\' and '''x'Γ''' hold a backslash and a quote as plain characters.
  Bench bench = loadBench(
      "\xEF\xBB\xBF"
      R"(# Établi — Γειά, 日本語, 🔌 "unclosed 'quotes
[[instrument]] # да
name = "dmm"
primary_address = 22
identity = "Γ \" # ⻿"  # é
  [[instrument.dialogue]]
  message = 'é\'
  response = """
日
\
  é""""
  [[instrument.dialogue]]
  message = '''x'Γ'''
  response = """\
　x"""
  [[instrument.property]]
  "name" = "mode"
  get = "MODE?"
  default = "é"
  choices = [ "Γ",
    'é' ]
)",
      "languages.toml", &error);
  ASSERT_FALSE(error.has_value()) << benchErrorText(*error);
  ASSERT_EQ(bench.instruments.size(), 1u);
  Instrument& instrument = *bench.instruments[0];
  EXPECT_EQ(instrument.config().identity, "Γ \" # ⻿");
  // The newline after the opening quotes is dropped, the one after 日 stays, and the backslash
  // joins the next line without its indent. Of the four closing quotes the first belongs to the
  // text. The last \n is the response terminator.
  EXPECT_EQ(ask(instrument, "é\\", 0, 0), "日\né\"\n");
  // After the line-ending backslash an ideographic space: TOML trims only spaces and tabs.
  EXPECT_EQ(ask(instrument, "x'Γ", 0, 0), "\u3000x\n");
  EXPECT_EQ(ask(instrument, "MODE?", 0, 0), "é\n");
}

TEST(BenchFile, AnswersGivenAsHexAreAnyBytes) {
  std::optional<BenchError> error;
  // Hex digits may be upper or lower case, and blanks between bytes may be left out, as in 00FF.
  // Text and hex answers may stand in one sequence.
  Bench bench = loadBench(R"([[instrument]]
name = "meter"
primary_address = 9
  [[instrument.dialogue]]
  message = "*IDN?"
  response_hex = "41 43 4D 45 2C 4D C9 54 45 52 2D 35 2C 31 2C 31"
  [[instrument.dialogue]]
  message = "DATA?"
  sequence = ["1.5", { response_hex = "00FF 3B 0a" }]
  [[instrument.dialogue]]
  pattern = 'COST\?'
  response_hex = "24 31 B0"
)",
                          "hex.toml", &error);
  ASSERT_FALSE(error.has_value()) << benchErrorText(*error);
  Instrument& meter = *bench.instruments.at(0);
  EXPECT_EQ(ask(meter, "*IDN?", 0, 0), "ACME,M\xC9TER-5,1,1\n");
  EXPECT_EQ(ask(meter, "DATA?", 0, 0), "1.5\n");
  // Five bytes: the four given and the terminator, which is added even though the answer already
  // ends in a newline. The size is passed because the first byte is zero.
  EXPECT_EQ(ask(meter, "DATA?", 0, 0), std::string("\0\xFF;\n\n", 5));
  // The query in lower case still matches the upper-case pattern.
  EXPECT_EQ(ask(meter, "cost?", 0, 0), "$1\xB0\n");  // the bytes as they are, no group
}

struct Fault {
  const char* name;
  std::string text;
  int line;
  const char* reason;  // a part of the reason
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const std::string dmm = "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n";  // lines 1-3

const Fault faults[] = {
    {"TomlSyntax", "[[instrument]\nname = \"x\"\n", 1, ""},
    {"TomlSyntaxLater", dmm + "identity = \"unterminated\n", 4, ""},
    {"TopLevelUnknownKey", dmm + "[rack]\nname = \"gpib0\"\n", 4, "unknown key 'rack'"},
    {"InstrumentNotATable", "instrument = 5\n", 1, "write [[instrument]]"},
    {"BoardNotATable", dmm + "[board]\nname = \"gpib0\"\n", 4, "write [[board]]"},
    {"BoardUnknown", dmm + "[[board]]\nname = \"gpib4\"\n", 5, "must be gpib0 .. gpib3"},
    {"BoardTwice", dmm + "[[board]]\nname = \"gpib1\"\n[[board]]\nname = \"GPIB1\"\n", 7, "already described (line 4)"},
    {"BoardUnknownKey", dmm + "[[board]]\nname = \"gpib0\"\ntiming = 2\n", 6, "unknown key 'timing'"},
    {"BoardAutopollNotAFlag", dmm + "[[board]]\nname = \"gpib0\"\nautopoll = 0\n", 6, "true or false"},
    {"UnknownKey", dmm + "colour = \"red\"\n", 4, "unknown key 'colour'"},
    {"MissingName", "[[instrument]]\nprimary_address = 4\n", 1, "needs 'name'"},
    {"MissingAddress", "[[instrument]]\nname = \"a\"\n", 1, "needs 'primary_address'"},
    {"AddressAbove30", "[[instrument]]\nname = \"a\"\nprimary_address = 31\n", 3, "outside 1..30"},
    {"AddressOfTheBoard", "[[instrument]]\nname = \"a\"\nprimary_address = 0\n", 3, "board's own"},
    {"AddressNotAnInteger", "[[instrument]]\nname = \"a\"\nprimary_address = \"5\"\n", 3, "must be an integer"},
    {"SecondaryBetweenRanges", dmm + "secondary_address = 40\n", 4, "secondary_address"},
    {"DuplicateAddress", dmm + "\n[[instrument]]\nname = \"b\"\nprimary_address = 22\n", 7,
     "already used by 'dmm' (line 1)"},
    {"DuplicateName", dmm + "[[instrument]]\nname = \"DMM\"\nprimary_address = 23\n", 5, "already used"},
    {"BadName", "[[instrument]]\nname = \"my dmm\"\nprimary_address = 2\n", 2, "letters, digits"},
    {"BoardNameAsDeviceName", "[[instrument]]\nname = \"gpib1\"\nprimary_address = 2\n", 2, "board name"},
    {"BadBoard", dmm + "board = \"gpib100\"\n", 4, "gpib0 .. gpib3"},
    {"BoardBeyondTheLast", dmm + "board = \"gpib4\"\n", 4, "gpib0 .. gpib3"},
    {"BadDuration", dmm + "response_delay = \"5 min\"\n", 4, "not a duration"},
    {"DurationNotAString", dmm + "response_delay = 5\n", 4, "must be a string"},
    {"TerminatorTooLong", dmm + "input_terminator = \"\\r\\n\"\n", 4, "one character"},
    {"TerminatorAbove255", dmm + "response_terminator = 256\n", 4, "0..255"},
    {"NoEoiNoTerminator", dmm + "asserts_eoi = false\nresponse_terminator = \"\"\n", 1, "needs a response_terminator"},
    {"TalkAndListenOnly", dmm + "talk_only = true\nlisten_only = true\n", 1, "both"},
    {"BoolNotABool", dmm + "powered_on = \"yes\"\n", 4, "true or false"},
    {"DialogueWithoutText", dmm + "[[instrument.dialogue]]\nresponse = \"x\"\n", 4, "'message' or 'pattern'"},
    {"DialogueBadPattern", dmm + "[[instrument.dialogue]]\npattern = \"A(\"\n", 5, "not a valid regular expression"},
    {"DialogueGroupNumberOfTwentyDigits", dmm + "[[instrument.dialogue]]\npattern = '(A)\\44444444444444444444'\n", 5,
     "back-references (\\4) are not supported"},
    {"DialogueRepeatCountOfTwentyDigits", dmm + "[[instrument.dialogue]]\npattern = 'A{1,44444444444444444444}'\n", 5,
     "a repeat count above 1000"},
    {"DialogueLookahead", dmm + "[[instrument.dialogue]]\npattern = '(?=A)A'\n", 5,
     "lookahead (?= or (?! is not supported"},
    // Nothing that can never take effect loads quietly.
    {"DialogueMessageOfTwoUnits", dmm + "[[instrument.dialogue]]\nmessage = \"*CLS;*ESE 1\"\n", 5,
     "holds ';' or the input terminator"},
    {"DialogueMessageWithALineEnd", dmm + "[[instrument.dialogue]]\nmessage = \"LIST 1\\n2\"\n", 5,
     "holds ';' or the input terminator"},
    {"HeaderWithABracketedSuffix",
     dmm + "[[instrument.property]]\nname = \"v\"\nset = \"OUTPut[1]:LEVel\"\ndefault = 1\n", 6,
     "'[1]' is a numeric suffix, not a node"},
    {"PropertyOnACommonCommand", dmm + "[[instrument.property]]\nname = \"e\"\nset = \"*ESE\"\ndefault = 1\n", 6,
     "'*ESE' is a common command"},
    {"ReadingOnACommonQuery", dmm + "[[instrument.reading]]\nquery = \"*TST?\"\nvalue = 1\n", 5,
     "'*TST?' is a common command"},
    {"BlockUploadOnACommonCommand", dmm + "[[instrument.block]]\nquery = \"B?\"\nhex = \"00\"\nupload = \"*RST\"\n", 7,
     "is a common command"},
    {"PropertyOnTheErrorQuery", dmm + "[[instrument.property]]\nname = \"e\"\nget = \"SYST:ERR?\"\ndefault = 1\n", 6,
     "is a common command"},
    {"ReadingShadowedByAGetter",
     dmm + "[[instrument.property]]\nname = \"v\"\nget = \"VOLTage?\"\ndefault = 1\n"
           "[[instrument.reading]]\nquery = \"VOLT?\"\nvalue = 2\n",
     9, "is the getter of property 'v'"},
    {"DialogueCaptureMissing", dmm + "[[instrument.dialogue]]\npattern = 'A(\\d)'\nresponse = \"$2\"\n", 6,
     "has 1 group"},
    {"DialogueNotTables", dmm + "dialogue = \"x\"\n", 4, "[[instrument.dialogue]]"},
    {"PropertyDefaultOutOfRange", dmm + "[[instrument.property]]\nname = \"v\"\nset = \"V\"\ndefault = 40\nmax = 30\n",
     7, "outside min..max"},
    {"PropertyChoiceNotListed",
     dmm + "[[instrument.property]]\nname = \"m\"\nget = \"M?\"\ndefault = \"C\"\nchoices = [\"A\", \"B\"]\n", 7,
     "not one of the choices"},
    {"PropertyGetterWithoutQuestionMark", dmm + "[[instrument.property]]\nname = \"v\"\nget = \"V\"\ndefault = 1\n", 6,
     "must end with '?'"},
    {"PropertyWithoutHeaders", dmm + "[[instrument.property]]\nname = \"v\"\ndefault = 1\n", 4, "needs 'set' or 'get'"},
    {"PropertyBadFormat", dmm + "[[instrument.property]]\nname = \"v\"\nget = \"V?\"\ndefault = 1\nformat = \"%s\"\n",
     8, "format"},
    {"ReadingTwoKinds", dmm + "[[instrument.reading]]\nquery = \"R?\"\nvalue = 1\nsequence = [1, 2]\n", 4,
     "exactly one"},
    {"ReadingWithoutQuery", dmm + "[[instrument.reading]]\nvalue = 1\n", 4, "needs 'query'"},
    {"ReadingRangeReversed", dmm + "[[instrument.reading]]\nquery = \"R?\"\nrange = [2, 1]\n", 6, "min not above max"},
    {"FollowsAnInstrumentNotOnTheBench",
     dmm + "[[instrument.reading]]\nquery = \"R?\"\nfollows = { instrument = \"psu\", property = \"v\" }\n", 6,
     "instrument 'psu' is not on the bench"},
    {"FollowsAPropertyItHasNot",
     dmm + "[[instrument.reading]]\nquery = \"R?\"\nfollows = { instrument = \"DMM\", property = \"v\" }\n", 6,
     "'DMM' has no property named 'v'"},
    {"FollowsAPropertyThatIsNoNumber",
     dmm + "[[instrument.property]]\nname = \"on\"\nset = \"OUTP\"\ndefault = false\n"
           "[[instrument.reading]]\nquery = \"R?\"\nfollows = { instrument = \"dmm\", property = \"on\" }\n",
     10, "property 'on' of 'dmm' is not a number"},
    {"FollowsWithoutTheProperty", dmm + "[[instrument.reading]]\nquery = \"R?\"\nfollows = { instrument = \"dmm\" }\n",
     6, "needs 'property'"},
    {"FollowsAndAValue",
     dmm + "[[instrument.reading]]\nquery = \"R?\"\nvalue = 1\nfollows = { instrument = \"dmm\", property = \"v\" }\n",
     4, "exactly one of 'value', 'sequence', 'range' or 'follows'"},
    {"FollowsWithANegativeNoise",
     dmm + "[[instrument.reading]]\nquery = \"R?\"\n"
           "follows = { instrument = \"dmm\", property = \"v\", noise = -1 }\n",
     6, "noise must not be negative"},
    {"FollowsWithALimitReversed",
     dmm + "[[instrument.reading]]\nquery = \"R?\"\n"
           "follows = { instrument = \"dmm\", property = \"v\", limit = [2, 1] }\n",
     6, "limit must be [min, max] with min not above max"},
    {"BlockOddHex", dmm + "[[instrument.block]]\nquery = \"B?\"\nhex = \"0A 1\"\n", 6, "odd number"},
    {"BlockBadHexDigit", dmm + "[[instrument.block]]\nquery = \"B?\"\nhex = \"0G\"\n", 6, "not a hex digit"},
    {"BlockUnknownPattern", dmm + "[[instrument.block]]\nquery = \"B?\"\npattern = \"sine\"\nlength = 4\n", 6,
     "unknown"},
    {"DialogueResponseAndSequence",
     dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nresponse = \"1\"\nsequence = [\"2\"]\n", 7,
     "one of 'response', 'response_hex' or 'sequence'"},
    {"DialogueResponseAndHex",
     dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nresponse = \"1\"\nresponse_hex = \"31\"\n", 7,
     "one of 'response'"},
    {"DialogueHexOddDigits", dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nresponse_hex = \"3\"\n", 6,
     "response_hex has an odd number of digits"},
    {"DialogueHexNotADigit", dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nresponse_hex = \"3x\"\n", 6,
     "response_hex has 'x', not a hex digit"},
    {"SequenceEntryWithoutHex", dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nsequence = [{ response = \"1\" }]\n",
     6, "unknown key 'response' in a response of a sequence"},
    {"SequenceEntryHexBad",
     dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nsequence = [\"1\", { response_hex = \"G0\" }]\n", 6,
     "not a hex digit"},
    {"DialogueEmptySequence", dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nsequence = []\n", 6,
     "list of responses"},
    {"DialogueSequenceOfNumbers", dmm + "[[instrument.dialogue]]\nmessage = \"A?\"\nsequence = [1]\n", 6,
     "must be a string"},
    {"StatusBytesNotAList", dmm + "status_bytes = 96\n", 4, "list of bytes"},
    {"StatusByteAbove255", dmm + "status_bytes = [0x60, 256]\n", 4, "0..255"},
    {"BlockEmptyHexList", dmm + "[[instrument.block]]\nquery = \"B?\"\nhex = []\n", 6, "list of answers"},
    {"BlockBadHexInList", dmm + "[[instrument.block]]\nquery = \"B?\"\nhex = [\"00\", \"0\"]\n", 6, "odd number"},
    {"BlockPatternWithoutLength", dmm + "[[instrument.block]]\nquery = \"B?\"\npattern = \"ramp\"\n", 4,
     "needs 'length'"},
    // TOML allows non-ASCII only in strings and comments; elsewhere the parser must not see it.
    {"NonAsciiValue", dmm + "identity = \u00e9\n", 4, "non-ASCII"},
    {"NonAsciiKey", dmm + "\u0393 = 1\n", 4, "non-ASCII"},
    {"NonAsciiAfterAString", dmm + "identity = \"x\" \u2eff\n", 4, "non-ASCII"},
    {"NonAsciiAfterAnEscapedQuote", dmm + "identity = \"x\\\"\" \u00e9\n", 4, "non-ASCII"},
    {"NonAsciiAfterALiteralEndingInABackslash", dmm + "identity = 'x\\' \u00e9\n", 4, "non-ASCII"},
    {"NonAsciiAfterAMultiLineString", dmm + "identity = \"\"\"a\n\u0393\"\"\"\" \u00e9\n", 5, "non-ASCII"},
    {"NonAsciiAfterAMultiLineLiteral", dmm + "identity = '''\n\u0393\n'''\u2eff\n", 6, "non-ASCII"},
    {"NonAsciiInATableHeader", "[[instrum\u00e9nt]]\n", 1, "non-ASCII"},
    {"StrayByteAbove127", dmm + "primary_address = 2\x80\n", 4, "non-ASCII"},
    {"NonAsciiAfterACommentLine", dmm + "# caf\u00e9 \"\n\u00e9 = 1\n", 5, "non-ASCII"},
    // The parser scans a bare value ahead through quotes up to a blank, ',', ']', '}' or '#'.
    {"NonAsciiInQuotesAfterASign", dmm + "seed = -\"\u00e9\"\n", 4, "non-ASCII"},
    {"NonAsciiInQuotesAfterANumber", dmm + "seed = 1.\"\u00e9\"\n", 4, "non-ASCII"},
    {"NonAsciiInQuotesAfterADate", dmm + "seed = 1979-05-27 \"\u00e9\"\n", 4, "non-ASCII"},
    {"NonAsciiInQuotesAfterANumberInAnArray", dmm + "seed = [1.5['[\u2eff']]\n", 4, "non-ASCII"},
    {"NonAsciiInQuotesAfterABoolean", dmm + "powered_on = true{\"\u00e9\"}\n", 4, "non-ASCII"},
    {"NonAsciiInQuotesAfterAString", dmm + "identity = \"a\"'\u00e9'\n", 4, "non-ASCII"},
    {"NonAsciiAfterABackslash", dmm + "identity = \"\"\"\\\u00e9\"\"\"\n", 4, "no escape"},
    {"NonAsciiAfterABackslashAndBlanks", dmm + "identity = \"\"\"a \\ \t\u00e9\"\"\"\n", 4, "no escape"},
    {"NotUtf8AfterALineEndingBackslash", dmm + "identity = \"\"\"\\\n\xC3(\"\"\"\n", 5, "not UTF-8"},
    {"NotUtf8InAString", dmm + "identity = \"\xC3(\"\n", 4, ""},
    {"UnitOfAFlag", dmm + "[[instrument.property]]\nname = \"out\"\nset = \"OUTP\"\ndefault = false\nunit = \"V\"\n", 8,
     "unit belongs to a property whose default is a number"},
    {"UnitNotLetters", dmm + "[[instrument.property]]\nname = \"v\"\nset = \"VOLT\"\ndefault = 0\nunit = \"V2\"\n", 8,
     "unit must be letters"},
};

class BenchFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(BenchFaultTest, NamesFileLineAndReasonAndLeavesNoInstruments) {
  const Fault& fault = GetParam();
  std::optional<BenchError> error;
  Bench bench = loadBench(fault.text, "faulty.toml", &error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->file, "faulty.toml");
  EXPECT_EQ(error->line, fault.line) << error->reason;
  EXPECT_FALSE(error->reason.empty());
  // Looks for a part, so the wording around it may change. An entry that expects no particular
  // words matches anything, and then the check above still asks for some reason.
  EXPECT_NE(error->reason.find(fault.reason), std::string::npos) << error->reason;
  // Many of the texts open with a good dmm; even that one must not be left in the bench, so no
  // caller works with half a file.
  EXPECT_TRUE(bench.instruments.empty());
  EXPECT_EQ(benchErrorText(*error), "faulty.toml:" + std::to_string(fault.line) + ": " + error->reason);
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchFaultTest, ::testing::ValuesIn(faults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BenchFile, MissingFileIsAnErrorWithoutLine) {
  std::optional<BenchError> error;
  Bench bench = loadBenchFile("no-such-folder/no-such-bench.toml", &error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->file, "no-such-folder/no-such-bench.toml");
  // No line can be blamed, so 0 stands for none and the text below leaves the line out.
  EXPECT_EQ(error->line, 0);
  EXPECT_EQ(benchErrorText(*error), "no-such-folder/no-such-bench.toml: cannot read the file");
  EXPECT_TRUE(bench.instruments.empty());
}

TEST(BenchFile, BinaryGarbageIsAnErrorNotACrash) {
  std::string garbage;
  // Fixed bytes, so a failure repeats. As 37 is odd, i * 37 modulo 256 takes all 256 values in 256
  // steps, here twice over, starting 0, 37, 74; zero bytes and invalid UTF-8 are among them.
  for (int i = 0; i < 512; ++i) garbage += static_cast<char>((i * 37) % 256);
  std::optional<BenchError> error;
  Bench bench = loadBench(garbage, "garbage.toml", &error);
  // Which fault is found first is not pinned, so neither line nor reason is compared; what counts
  // is that the load returns and reports.
  EXPECT_TRUE(error.has_value());
  EXPECT_TRUE(bench.instruments.empty());
}

}  // namespace
}  // namespace orvane::sim
