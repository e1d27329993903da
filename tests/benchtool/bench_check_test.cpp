// The check of bench files: every fault of a file with its line, one pass.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "benchtool/bench_command.h"
#include "simdriver/bench/bench_check.h"
#include "tests/support/scratch_files.h"

namespace orvane::sim {
namespace {

// Runs the bench and fault file checks on small TOML texts written to scratch files, and compares
// what comes back with tables of expected lines and message parts. A table row gives the text, its
// name becomes both the file name and the test name, and the checker's list is compared with the
// row's list index by index. Two such tables exist, one for faults, which reject a bench, and one
// for warnings, which leave it loadable. The last tests run the same checks through the command,
// capturing its exit code and both output streams, and borrow rows of the first table as input.
std::string scratchFile(const std::string& name, const std::string& text) {
  std::string path = test_support::scratchPath(name);
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before a caller passes the path on. Binary mode keeps the bytes and line ends as written,
  // which the invalid UTF-8 row and the line numbers depend on.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Expected {
  int line;
  const char* part;  // a part of the message
};

// The name must be unique in its table and made of letters, digits or underscores, because
// GoogleTest builds the test name from it.
struct BrokenBench {
  const char* name;
  std::string text;
  std::vector<Expected> faults;  // in line order
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const BrokenBench& bench, std::ostream* out) { *out << bench.name; }

// Lines count from 1, one for each \n across the joined literals; the trailing comments keep that
// count. A bad value is expected on the line of its key, a missing key on the line of its table
// header: in EveryFaultOfOneProperty the absent 'set' or 'get' is at 4, the default of 20 above
// max 10 at 6. The first two rows are also used by index in the command test, so new rows belong
// after them.
const BrokenBench brokenBenches[] = {
    {"Clean", "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n", {}},
    {"FaultsInTwoInstruments",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 31\n"     // 1-3
     "[[instrument]]\nname = \"my psu\"\nprimary_address = 5\n",  // 4-6
     {{3, "outside 1..30"}, {5, "letters, digits"}}},
    {"EveryUnknownKeyAndTheBadValueBetween",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\ncolour = \"red\"\nasserts_eoi = 1\nshape = 2\n",
     {{4, "unknown key 'colour'"}, {5, "true or false"}, {6, "unknown key 'shape'"}}},
    {"EveryBrokenTableBelowAnInstrument",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"    // 1-3
     "[[instrument.dialogue]]\npattern = \"A(\"\n"               // 4-5
     "[[instrument.reading]]\nquery = \"R?\"\nrange = [2, 1]\n"  // 6-8
     "[[instrument.block]]\nquery = \"B?\"\nhex = \"0A 1\"\n",   // 9-11
     {{5, "regular expression"}, {8, "min not above max"}, {11, "odd number"}}},
    {"EveryFaultOfOneReading",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"                                                  // 1-3
     "[[instrument.reading]]\nquery = \"R?\"\nrange = [5.0, 4.0]\nformat = \"%q\"\nduration = \"forever\"\n",  // 4-8
     {{6, "min not above max"}, {7, "format '%q'"}, {8, "not a duration"}}},
    {"EveryFaultOfOneProperty",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"                                          // 1-3
     "[[instrument.property]]\nname = \"RANGE\"\ndefault = 20\nmin = 1\nmax = 10\nformat = \"%q\"\n",  // 4-9
     {{4, "needs 'set' or 'get'"}, {6, "default is outside min..max"}, {9, "format '%q'"}}},
    {"PropertyWithEveryStringFault",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"                    // 1-3
     "[[instrument.property]]\nset = \"FUNC?\"\ndefault = \"VOLT\"\nmin = 1\n",  // 4-7
     {{4, "needs 'name'"}, {5, "must not end with '?'"}, {6, "needs 'choices'"}, {7, "min belongs to"}}},
    {"ClashWithAnInstrumentThatHasOtherFaults",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\nidentity = 5\n"  // 1-4
     "[[instrument]]\nname = \"DMM\"\nprimary_address = 22\n",               // 5-7
     {{4, "must be a string"}, {6, "already used"}, {7, "already used by 'dmm'"}}},
    {"InstrumentWithoutNameIsNotComparedWithOthers",
     "[[instrument]]\nprimary_address = 22\n[[instrument]]\nname = \"b\"\nprimary_address = 22\n",
     {{1, "needs 'name'"}}},
    {"SyntaxErrorEndsTheCheck", "[[instrument]]\nname = \"dmm\"\nprimary_address = 31\nidentity = \"open\n", {{4, ""}}},
    {"NotUtf8", "[[instrument]]\nname = \"dmm\xff\"\nprimary_address = 22\n", {{2, ""}}},
    {"FaultTablesBesideTheInstruments",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"               // 1-3
     "[[fault]]\ninstrument = \"dmm\"\nkind = \"slow\"\non = \"X?\"\n"      // 4-7: no delay
     "[[fault]]\nboard = \"gpib0\"\nkind = \"no_listeners\"\ntimes = 2\n",  // 8-11: no trigger; times
     {{4, "needs 'delay'"}, {8, "needs 'on'"}, {11, "times does not fit"}}},
};

class BenchCheckTest : public ::testing::TestWithParam<BrokenBench> {};

// The order of the faults is checked too, since fault i is held against row entry i.
TEST_P(BenchCheckTest, ListsEveryFaultWithFileAndLine) {
  const BrokenBench& bench = GetParam();
  const std::string path = scratchFile(std::string(bench.name) + ".toml", bench.text);
  const std::vector<BenchFault> faults = checkBenchFile(path);
  // This has to be an ASSERT: with a different count the loop below would index past the end of
  // the expected list.
  ASSERT_EQ(faults.size(), bench.faults.size());
  for (std::size_t i = 0; i < faults.size(); ++i) {
    EXPECT_EQ(faults[i].file, path);
    EXPECT_EQ(faults[i].line, bench.faults[i].line) << faults[i].message;
    EXPECT_NE(faults[i].message.find(bench.faults[i].part), std::string::npos) << faults[i].message;
    // The printed form is file:line: message, with no severity word; a warning carries one.
    EXPECT_EQ(formatBenchFault(faults[i]), path + ":" + std::to_string(faults[i].line) + ": " + faults[i].message);
  }
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchCheckTest, ::testing::ValuesIn(brokenBenches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BenchCheck, UnreadableFileIsOneFaultWithoutLine) {
  // The folder does not exist, so opening fails before there is any text to take a line from, and
  // the formatted fault goes from the path straight to the message.
  const std::vector<BenchFault> faults = checkBenchFile("no-such-folder/bench.toml");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(formatBenchFault(faults[0]), "no-such-folder/bench.toml: cannot read the file");
}

// Benches that load, and what they are warned of: a [[fault]] whose `on`
// nothing of its instrument answers to can never take effect.
struct WarnedBench {
  const char* name;
  std::string text;
  std::vector<Expected> warnings;  // in line order
};

void PrintTo(const WarnedBench& bench, std::ostream* out) { *out << bench.name; }

const std::string kMeterAndSupply =
    "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n"                                           // 1-3
    "[[instrument.reading]]\nquery = \"MEASure:VOLTage:DC?\"\nvalue = 1.5\n"                           // 4-6
    "[[instrument]]\nname = \"psu\"\nprimary_address = 5\n"                                            // 7-9
    "[[instrument.property]]\nname = \"volt\"\nset = \"VOLTage\"\nget = \"VOLTage?\"\ndefault = 0\n";  // 10-14

// The first argument is a whole key line, such as instrument = "dmm" or board = "gpib0", so one
// helper serves both targets. The other two are put between quotes without escaping, so they must
// hold no quote or backslash. The result is four lines, with the header first.
std::string fault(const std::string& who, const std::string& kind, const std::string& on) {
  return "[[fault]]\n" + who + "\nkind = \"" + kind + "\"\non = \"" + on + "\"\n";
}

// Headers match in short or long form and in either case: MEAS:VOLT:DC? and measure:voltage:dc?
// both reach MEASure:VOLTage:DC?. *TRG and SYST:ERR? count although the bench text does not
// declare them. A fault on a board is satisfied by an instrument on it, here the psu for VOLTage?.
// Warnings point at the fault's header line, 15, not at its 'on' line, 18.
const WarnedBench warnedBenches[] = {
    {"FaultsThatCanTakeEffect",
     kMeterAndSupply + fault("instrument = \"dmm\"", "no_response", "MEAS:VOLT:DC?") +
         fault("instrument = \"dmm\"", "no_response", "measure:voltage:dc?") +
         fault("instrument = \"psu\"", "power_off", "VOLT") + fault("instrument = \"psu\"", "power_off", "*TRG") +
         fault("instrument = \"dmm\"", "no_response", "SYST:ERR?") +
         fault("board = \"gpib0\"", "bus_error", "VOLTage?"),
     {}},
    {"ATypoInTheHeader",
     kMeterAndSupply + fault("instrument = \"dmm\"", "no_response", "MEAS:VOLT:DX?"),
     {{15,
       "on = \"MEAS:VOLT:DX?\" matches no dialogue, property, reading, block or common command of instrument dmm"}}},
    {"AQueryOnlyTheOtherInstrumentAnswers",
     kMeterAndSupply + fault("instrument = \"psu\"", "no_response", "MEAS:VOLT:DC?"),
     {{15, "of instrument psu"}}},
    {"ACommonCommandNoInstrumentHas",
     kMeterAndSupply + fault("instrument = \"dmm\"", "no_response", "*IDX?"),
     {{15, "*IDX?"}}},
    {"ABoardWithoutThatHeader",
     kMeterAndSupply + fault("board = \"gpib0\"", "bus_error", "CURVe?"),
     {{15, "of any instrument on gpib0"}}},
    {"APatternDialogueMayTakeAnyHeader",
     "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n[[instrument.dialogue]]\npattern = \"CONF.*\"\n"
     "response = \"1\"\n" +
         fault("instrument = \"dmm\"", "no_response", "CONFigure?"),
     {}},
    {"NoInstruments", "# nothing here\n", {{0, "the bench has no instruments"}}},
};

class BenchWarningTest : public ::testing::TestWithParam<WarnedBench> {};

TEST_P(BenchWarningTest, WarnsWithFileAndLineOfWhatCannotWork) {
  const WarnedBench& bench = GetParam();
  const std::string path = scratchFile(std::string(bench.name) + ".toml", bench.text);
  std::vector<BenchFault> warnings;
  // Warnings arrive only through the second argument; the returned list holds faults and must stay
  // empty, which shows that a warning does not reject the bench.
  EXPECT_TRUE(checkBenchFile(path, &warnings).empty());
  ASSERT_EQ(warnings.size(), bench.warnings.size());
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_TRUE(warnings[i].warning);
    EXPECT_EQ(warnings[i].line, bench.warnings[i].line) << warnings[i].message;
    EXPECT_NE(warnings[i].message.find(bench.warnings[i].part), std::string::npos) << warnings[i].message;
    const std::string place = warnings[i].line == 0 ? path : path + ":" + std::to_string(warnings[i].line);
    EXPECT_EQ(formatBenchFault(warnings[i]), place + ": warning: " + warnings[i].message);
  }
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchWarningTest, ::testing::ValuesIn(warnedBenches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BenchWarning, OfAFaultFileOverTheBenchItAppliesTo) {
  const std::string bench = scratchFile("warned-bench.toml", kMeterAndSupply);
  const std::string faults =
      scratchFile("warned-faults.toml", fault("instrument = \"psu\"", "no_response", "MEAS:VOLT:DC?") +
                                            fault("instrument = \"dmm\"", "no_response", "MEAS:VOLT:DC?"));
  std::vector<BenchFault> warnings;
  EXPECT_TRUE(checkFaultFile(faults, bench, &warnings).empty());
  ASSERT_EQ(warnings.size(), 1u);
  // The line counts within the fault file; counted on from the 14 bench lines it would be 15.
  EXPECT_EQ(warnings[0].line, 1);
}

struct CommandRun {
  int exit;
  std::string out;
  std::string err;
};

// Calls the command in-process with string streams in place of the console. The arguments begin
// with the subcommand, without a program name.
CommandRun run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int exit = benchtool::runBenchCommand(arguments, out, err);
  return {exit, out.str(), err.str()};
}

TEST(BenchCheckCommand, PrintsEachFaultAndFailsOnAny) {
  const std::string path = scratchFile("two-faults.toml", brokenBenches[1].text);
  const CommandRun faulty = run({"check", path});
  EXPECT_EQ(faulty.exit, benchtool::kFaulty);
  EXPECT_NE(faulty.err.find(path + ":3: "), std::string::npos) << faulty.err;
  EXPECT_NE(faulty.err.find(path + ":5: "), std::string::npos) << faulty.err;
  EXPECT_NE(faulty.err.find("2 faults"), std::string::npos) << faulty.err;

  const CommandRun clean = run({"check", scratchFile("clean.toml", brokenBenches[0].text)});
  EXPECT_EQ(clean.exit, benchtool::kDone) << clean.err;
  EXPECT_TRUE(clean.err.empty()) << clean.err;
}

TEST(BenchCheckCommand, ChecksAFaultFileOverTheBenchOrTheDefaultBench) {
  const std::string faults =
      scratchFile("faults.toml", "[[fault]]\ninstrument = \"dmm\"\nkind = \"power_off\"\nat = \"1s\"\n");
  // With no bench named, the fault file is checked over the default bench, which has to contain a
  // dmm for this to pass.
  const CommandRun overDefault = run({"check", "--faults", faults});
  EXPECT_EQ(overDefault.exit, benchtool::kDone) << overDefault.err;
  EXPECT_EQ(overDefault.out, faults + ": ok\n");

  // The same fault file now fails, because this bench has only an instrument called meter.
  const std::string bench = scratchFile("meter.toml", "[[instrument]]\nname = \"meter\"\nprimary_address = 9\n");
  const CommandRun overBench = run({"check", bench, "--faults", faults});
  EXPECT_EQ(overBench.exit, benchtool::kFaulty);
  // Each file gets its own result: the bench is still reported ok on standard output while the
  // fault file's errors go to the error stream.
  EXPECT_EQ(overBench.out, bench + ": ok\n");
  // The whole text is compared, so this also fixes the singular "1 fault" in the closing count.
  EXPECT_EQ(overBench.err, faults + ":2: instrument 'dmm' is not on the bench\n" + faults + ": 1 fault\n");
}

TEST(BenchCheckCommand, WrongCommandLinesAreUsageErrors) {
  // In turn: no subcommand, no file, two benches, an unknown subcommand, an option without its
  // value, and the option given twice. The first element spells out its type because the list's
  // element type cannot be deduced from bare braces.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"check"},
                                                    {"check", "a", "b"},
                                                    {"convert", "x"},
                                                    {"check", "--faults"},
                                                    {"check", "--faults", "a", "--faults", "b"}}) {
    const CommandRun wrong = run(arguments);
    EXPECT_EQ(wrong.exit, benchtool::kUsageError);
    EXPECT_NE(wrong.err.find("usage: orvane-bench"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvane::sim
