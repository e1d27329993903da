// Reading [[fault]] tables, in a bench file and in a fault file: what each
// key gives, and every fault of a table with its line and reason.
#include <gtest/gtest.h>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {
namespace {

const std::string meter = "[[instrument]]\nname = \"Meter\"\nprimary_address = 9\n";  // lines 1-3

TEST(FaultTables, ReadEveryKeyOfTheirKind) {
  std::vector<BenchError> errors;
  const Bench bench =
      loadBench(meter +
                    "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEASure?\"\n"
                    "occurrence = 3\ntimes = 2\nresponse_hex = \"0a ff\"\n"
                    "[[fault]]\nboard = \"GPIB1\"\nkind = \"bus_error\"\nat = \"1.5s\"\nlasts = \"20ms\"\n"
                    "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\nat = \"0us\"\ncode = -222\n"
                    "message = \"Out of range\"\n",
                "bench.toml", &errors);
  // The text after << is built only when the assertion fails, and then errors has an element, so
  // front() is valid there.
  ASSERT_TRUE(errors.empty()) << benchErrorText(errors.front());
  ASSERT_EQ(bench.faults.size(), 3u);
  const FaultTable& garbled = bench.faults[0];
  EXPECT_EQ(faultPlace(garbled), "bench.toml:4");
  EXPECT_EQ(garbled.kind, FaultKind::Garbled);
  EXPECT_EQ(garbled.instrument, "Meter");  // as the bench spells it
  EXPECT_EQ(garbled.on, "MEASure?");
  EXPECT_EQ(garbled.occurrence, 3);
  EXPECT_EQ(garbled.times, 2);
  // The blank in '0a ff' separates bytes and lower-case digits are accepted: two digits to a byte
  // give 0x0A and 0xFF.
  EXPECT_EQ(garbled.responseBytes, (std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_EQ(garbled.lasts, kUntilTheEnd);
  const FaultTable& busError = bench.faults[1];
  EXPECT_EQ(busError.board, 1);
  // Times are counted in microseconds: 1.5 s is 1500000, and the 20 ms of 'lasts' below is 20000.
  EXPECT_EQ(busError.at, SimTime{1500000});
  EXPECT_EQ(busError.lasts, SimTime{20000});
  const FaultTable& error = bench.faults[2];
  EXPECT_EQ(error.code, -222);
  EXPECT_EQ(error.message, "Out of range");
}

// One table that must be refused. The test compares the first error found with line and reason, so
// the expected fault has to come before any other in the table.
struct BadFault {
  const char* name;
  std::string table;  // after the meter's lines 1-3; its [[fault]] on line 4
  int line;
  const char* reason;  // a part of the reason
};

// GoogleTest finds this overload by the argument's namespace and prints the case name; without it
// a failure would show the raw bytes.
void PrintTo(const BadFault& fault, std::ostream* out) { *out << fault.name; }

const std::string power = "[[fault]]\ninstrument = \"meter\"\nkind = \"power_off\"\n";    // lines 4-6
const std::string query = "[[fault]]\ninstrument = \"meter\"\nkind = \"no_response\"\n";  // lines 4-6
const std::string board = "[[fault]]\nboard = \"gpib0\"\nkind = \"bus_error\"\n";         // lines 4-6

const BadFault badFaults[] = {
    {"NotTables", "[fault]\nkind = \"power_off\"\n", 4, "write [[fault]]"},
    {"NoKind", "[[fault]]\ninstrument = \"meter\"\nat = \"1s\"\n", 4, "needs 'kind'"},
    {"UnknownKind", "[[fault]]\ninstrument = \"meter\"\nkind = \"fire\"\nat = \"1s\"\n", 6, "kind 'fire' is unknown"},
    {"UnknownKey", power + "at = \"1s\"\ncolour = 1\n", 8, "unknown key 'colour'"},
    {"UnknownInstrument", "[[fault]]\ninstrument = \"dmm\"\nkind = \"power_off\"\nat = \"1s\"\n", 5,
     "not on the bench"},
    {"NoInstrument", "[[fault]]\nkind = \"power_off\"\nat = \"1s\"\n", 4, "needs 'instrument'"},
    {"UnknownBoard", "[[fault]]\nboard = \"gpib7\"\nkind = \"bus_error\"\nat = \"1s\"\n", 5, "gpib0 .. gpib3"},
    {"BoardKindOnAnInstrument", "[[fault]]\ninstrument = \"meter\"\nkind = \"srq_stuck\"\nat = \"1s\"\n", 5,
     "is a board's"},
    {"InstrumentKindOnABoard", "[[fault]]\nboard = \"gpib0\"\nkind = \"slow\"\nat = \"1s\"\ndelay = \"1s\"\n", 5,
     "is an instrument's"},
    {"BothWhoms", power + "board = \"gpib0\"\nat = \"1s\"\n", 7, "either 'instrument' or 'board'"},
    {"NoTrigger", power, 4, "needs 'on' (a message header) or 'at'"},
    {"BothTriggers", power + "on = \"MEAS?\"\nat = \"1s\"\n", 8, "either 'on' or 'at'"},
    {"OnNotInTheNotation", power + "on = \"MEAS:[VOLT?\"\n", 7, "on 'MEAS:[VOLT?'"},
    {"OnWithBlanks", power + "on = \"MEAS? 1\"\n", 7, "one header"},
    {"AnswerKindOnACommand", query + "on = \"INIT\"\n", 7, "must be a query"},
    {"AtNotADuration", power + "at = \"soon\"\n", 7, "not a duration"},
    {"OccurrenceWithAt", query + "at = \"1s\"\noccurrence = 2\n", 8, "occurrence belongs to a fault with 'on'"},
    {"OccurrenceZero", query + "on = \"MEAS?\"\noccurrence = 0\n", 8, "outside 1..1000000"},
    {"TimesOnALastingKind", power + "on = \"MEAS?\"\ntimes = 2\n", 8, "times does not fit kind 'power_off'"},
    {"TimesWithAt", query + "at = \"1s\"\ntimes = 2\n", 8, "times belongs to a fault with 'on'"},
    {"LastsWithOnForAnAnswer", query + "on = \"MEAS?\"\nlasts = \"1s\"\n", 8, "count the matches with 'times'"},
    {"LastsOnAnEvent",
     "[[fault]]\ninstrument = \"meter\"\nkind = \"srq\"\nat = \"1s\"\nstatus_byte = 1\nlasts = \"1s\"\n", 9,
     "lasts does not fit kind 'srq'"},
    {"KeyOfAnotherKind", power + "at = \"1s\"\ndelay = \"1s\"\n", 8, "delay does not fit kind 'power_off'"},
    {"BoardKeyOfAnotherKind", board + "at = \"1s\"\ncode = 5\n", 8, "code does not fit kind 'bus_error'"},
    {"SlowWithoutDelay", "[[fault]]\ninstrument = \"meter\"\nkind = \"slow\"\non = \"MEAS?\"\n", 4, "needs 'delay'"},
    {"GarbledWithTwoAnswers",
     "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEAS?\"\nresponse = \"x\"\ntruncate = 1\n", 4,
     "exactly one of 'response', 'response_hex' or 'truncate'"},
    {"GarbledOddHex", "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEAS?\"\nresponse_hex = \"0A1\"\n",
     8, "odd number"},
    {"GarbledNegativeTruncate",
     "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEAS?\"\ntruncate = -1\n", 8, "outside"},
    {"ErrorWithoutCode", "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\nat = \"1s\"\n", 4, "needs 'code'"},
    {"ErrorCodeOfNoClass", "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\nat = \"1s\"\ncode = -50\n", 8,
     "must be a command, execution, device or query error"},
    {"ErrorMessageOfTwoLines",
     "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\nat = \"1s\"\ncode = -100\nmessage = \"a\\nb\"\n", 9,
     "one line"},
    {"SrqByteAbove255", "[[fault]]\ninstrument = \"meter\"\nkind = \"srq\"\nat = \"1s\"\nstatus_byte = 256\n", 8,
     "0..255"},
};

class BadFaultTable : public testing::TestWithParam<BadFault> {};

TEST_P(BadFaultTable, IsAFaultOfTheBenchWithItsLine) {
  std::vector<BenchError> errors;
  const Bench bench = loadBench(meter + GetParam().table, "faulty.toml", &errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().file, "faulty.toml");
  EXPECT_EQ(errors.front().line, GetParam().line) << errors.front().reason;
  EXPECT_NE(errors.front().reason.find(GetParam().reason), std::string::npos) << errors.front().reason;
  // The meter itself is well formed, yet it is not kept: one bad fault empties the whole bench, so
  // the caller gets no half-loaded one.
  EXPECT_TRUE(bench.instruments.empty());
  EXPECT_TRUE(bench.faults.empty());
}

// GoogleTest needs names that are unique and made of letters, digits or underscores, so a new
// case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Bench, BadFaultTable, testing::ValuesIn(badFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultTables, EveryFaultOfOneFileIsFound) {
  std::vector<BenchError> errors;
  loadBench(meter + "[[fault]]\ninstrument = \"x\"\nkind = \"power_off\"\nat = \"1s\"\n" + board + "times = 2\n",
            "faulty.toml", &errors);
  ASSERT_EQ(errors.size(), 3u);  // the instrument; no trigger; times
  EXPECT_EQ(errors[0].line, 5);
  EXPECT_EQ(errors[1].line, 8);
  EXPECT_EQ(errors[2].line, 11);
}

// A fault file has no instruments of its own, so its names are checked against the list passed in.
// 'DMM' matches the default bench's 'dmm' and is stored in that spelling.
TEST(FaultFile, NamesInstrumentsOfTheBenchItIsAppliedOver) {
  std::vector<BenchError> errors;
  const std::vector<FaultTable> faults =
      loadFaults("[[fault]]\ninstrument = \"DMM\"\nkind = \"no_response\"\non = \"MEAS:VOLT:DC?\"\n", "f.toml",
                 instrumentNames(defaultBench()), &errors);
  ASSERT_TRUE(errors.empty()) << benchErrorText(errors.front());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].instrument, "dmm");
  EXPECT_EQ(faultPlace(faults[0]), "f.toml:1");

  loadFaults("[[fault]]\ninstrument = \"meter\"\nkind = \"power_off\"\nat = \"1s\"\n", "f.toml",
             instrumentNames(defaultBench()), &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(benchErrorText(errors[0]), "f.toml:2: instrument 'meter' is not on the bench");
}

TEST(FaultFile, HoldsFaultTablesOnly) {
  std::vector<BenchError> errors;
  const std::vector<FaultTable> faults = loadFaults(
      meter + "[[fault]]\ninstrument = \"meter\"\nkind = \"power_off\"\nat = \"1s\"\n", "f.toml", {"meter"}, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(benchErrorText(errors[0]), "f.toml:1: a fault file holds [[fault]] tables only, not 'instrument'");
  EXPECT_TRUE(faults.empty());
}

// A file that cannot be read is reported through errors like a bad table, and the text goes from
// the file name straight to the reason.
TEST(FaultFile, MissingFileIsAnErrorWithoutLine) {
  std::vector<BenchError> errors;
  EXPECT_TRUE(loadFaultFile("no-such-folder/faults.toml", {}, &errors).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(benchErrorText(errors[0]), "no-such-folder/faults.toml: cannot read the file");
}

}  // namespace
}  // namespace orvane::sim
