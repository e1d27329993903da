// Where a program notices whether the bus is real: the instrument's side of
// IEEE 488.2 and the driver's side of NI-488.2, one table per behaviour.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;

// A bench of one instrument, its headers in the manuals' notation.
const char* const kMeterBench = R"(
[[instrument]]
name = "meter"
primary_address = 3

  [[instrument.reading]]
  query = "MEASure:VOLTage[:DC]?"
  value = 1.5
  format = "%.1f"
  duration = "150ms"

  [[instrument.property]]
  name = "range"
  set = "[SENSe:]VOLTage:RANGe"
  get = "[SENSe:]VOLTage:RANGe?"
  default = 10
  format = "%g"

  [[instrument.property]]
  name = "output"
  set = "OUTP"
  get = "OUTP?"
  default = false

  [[instrument.dialogue]]
  message = "SYSTem:VERSion?"
  response = "1999.0"

  [[instrument.dialogue]]
  message = "DISPlay:TEXT 'hello'"

  [[instrument.block]]
  query = "CURVe?"
  hex = "41 42"
  upload = "CURVe"
)";

// Shared base of the suites that need the meter bench above. Each test gets that bench loaded anew
// in SetUp and talks to it through the helpers below, which drop the driver's status. A failed
// call therefore shows up only in a later query or in an explicit ibsta check.
class BenchTextTest : public ::testing::Test {
 protected:
  void SetUp() override { load(kMeterBench); }
  // A second call within a test loads another bench text, as AutopollTest does. ASSERT_EQ returns
  // from load alone, so after a refused bench the caller carries on, with the test already marked
  // as failed.
  void load(const char* text) {
    char error[256] = "";
    ASSERT_EQ(g.simControlLoadBench(text, "conformance.toml", error, sizeof error), 0) << error;
  }
  // The default limit of 100 ms is shorter than the bench's 150 ms measurement, so a first read
  // after MEAS:VOLT? times out and a second one collects the answer. Tests that want the answer in
  // a single read pass T1s. A negative descriptor is reported but still returned.
  int openMeter(int tmo = T100ms) {
    const int ud = g.ibdev(0, 3, 0, tmo, 1, 0);
    EXPECT_GE(ud, 0);
    return ud;
  }
  void write(int ud, const std::string& message) {
    const std::string line = message + "\n";
    g.ibwrt(ud, line.data(), static_cast<int>(line.size()));
  }
  // Returns what arrived before the read ended, less one trailing newline. A read that times out
  // without data gives an empty string, so callers can't tell it from an empty answer.
  std::string read(int ud) {
    std::string buffer(256, '\0');
    g.ibrd(ud, buffer.data(), 256);
    // The count is clamped before the cast: a negative value would turn into a huge size_t and
    // substr would hand back the whole buffer of zero bytes.
    const std::string data = buffer.substr(0, static_cast<std::size_t>(ibcntl() > 0 ? ibcntl() : 0));
    return !data.empty() && data.back() == '\n' ? data.substr(0, data.size() - 1) : data;
  }
  std::string query(int ud, const std::string& message) {
    write(ud, message);
    return read(ud);
  }
  SimLibrary& g = sim();
};

// --- a read with nothing to read ------------------------------------------

struct StrayReadCase {
  // Becomes the suffix of the test's name through the generator lambda of the instantiation, so it
  // must be unique within its table and hold only letters, digits and underscores. The same goes
  // for the name in the other case structs.
  const char* name;
  std::vector<std::string> steps;  // "?" reads, anything else is written
  std::string check;               // the query that shows the outcome
  std::string answer;
  bool rqs;  // the descriptor shows RQS before the check
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failure message would show the raw bytes of the case.
void PrintTo(const StrayReadCase& c, std::ostream* out) { *out << c.name; }

// An unterminated query sets QYE, bit 2 of the event register, hence the answer 4. With *ESE 4
// that bit raises ESB (32) in the status byte, and *SRE 32 turns ESB into a service request. *CLS
// leads each row because a power-on bit (128) left in the register would make the answer 132.
const StrayReadCase kStrayReads[] = {
    {"ReadWithoutQueryIsUnterminated", {"*CLS", "?"}, "SYST:ERR?", R"(-420,"Query UNTERMINATED")", false},
    {"ReadWithoutQuerySetsQye", {"*CLS", "?"}, "*ESR?", "4", false},
    {"QyeRequestsServiceThroughEsb", {"*CLS;*ESE 4;*SRE 32", "?"}, "*ESR?", "4", true},
    {"ReadPastTheAnswerIsUnterminated",
     {"*CLS", "*IDN?", "?", "?"},
     "SYST:ERR?",
     R"(-420,"Query UNTERMINATED")",
     false},
    {"ReadOfAnAnswerIsNoError", {"*CLS", "*IDN?", "?"}, "SYST:ERR?", R"(0,"No error")", false},
    // The first read times out while the measurement runs; its answer is on its way.
    {"ReadBeforeAMeasurementEndsIsNoError", {"*CLS", "MEAS:VOLT?", "?", "?"}, "SYST:ERR?", R"(0,"No error")", false},
};

// WithParamInterface adds only GetParam. The Test base already comes in through the fixture, and
// TestWithParam would bring in a second one.
class StrayReadTest : public BenchTextTest, public ::testing::WithParamInterface<StrayReadCase> {};

// Replays the steps and ignores their results, since the stray reads are expected to time out.
// What counts is the trace they leave in the instrument's status and error queue.
TEST_P(StrayReadTest, InstrumentSeesTheRead) {
  const int ud = openMeter();
  for (const std::string& step : GetParam().steps) {
    if (step == "?") read(ud);
    else write(ud, step);
  }
  // A mask of 0 returns the present state without waiting. This has to come before the check
  // query, because *ESR? clears the event register and with it the reason for the request.
  EXPECT_EQ((g.ibwait(ud, 0) & RQS) != 0, GetParam().rqs);
  EXPECT_EQ(query(ud, GetParam().check), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Reads, StrayReadTest, ::testing::ValuesIn(kStrayReads),
                         [](const auto& info) { return std::string(info.param.name); });

// --- headers in long and short form ----------------------------------------

struct HeaderCase {
  const char* name;
  std::string message;
  std::string response;  // empty for a command
  // Holds for every row whose header is recognised; rows that expect a refusal give kUndefined
  // instead.
  std::string error = R"(0,"No error")";
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// Must stay above kHeaders. Objects in one source file are initialised in order of definition, and
// the table copies this string while it is being built.
const std::string kUndefined = R"(-113,"Undefined header")";

// Block answers are definite-length blocks: in #12AB the 1 says that one digit follows, the 2
// gives two bytes, and AB is the bench's hex 41 42. In PathOfTheLastHeader, RANG? is resolved
// below VOLT, the path left by the header before it. In WaiHoldsWhatFollows, *WAI keeps *ESR? back
// until the 150 ms measurement is over and *OPC has set bit 0, so the second answer is 1.
const HeaderCase kHeaders[] = {
    {"ShortForms", "MEAS:VOLT:DC?", "1.5"},
    {"LongFormsAnyCase", "measure:Voltage:dc?", "1.5"},
    {"OptionalNodeLeftOut", ":MEAS:VOLT?", "1.5"},
    {"OptionalFirstNode", "SENSE:VOLT:RANG 20;VOLTAGE:RANGE?", "20"},
    {"DialogueHeader", "system:version?", "1999.0"},
    {"DialogueKeepsItsParameter", "DISP:TEXT 'hello';*OPC?", "1"},
    {"DialogueOtherParameter", "DISPLAY:TEXT 'bye'", "", kUndefined},
    {"BlockQuery", "curve?", "#12AB"},
    {"BlockUpload", "CURVE #13xyz;CURV?", "#13xyz"},
    {"WrittenAsBeforeKeepsItsOneSpelling", "OUTP?", "0"},
    {"WrittenAsBeforeHasNoLongForm", "OUTPUT?", "", kUndefined},
    {"NoIntermediateSpelling", "MEASU:VOLT?", "", kUndefined},
    {"NoExtraNode", "MEAS:VOLT:DC:DC?", "", kUndefined},
    {"QueryIsNotTheCommand", "MEAS:VOLT", "", kUndefined},
    {"ErrorQueueShort", "SYST:ERR?", R"(0,"No error")"},
    {"ErrorQueueMixed", "SYST:ERROR?", R"(0,"No error")"},
    {"ErrorQueueLongWithNext", "system:error:next?", R"(0,"No error")"},
    {"ErrorQueueShortWithNext", ":SYST:ERR:NEXT?", R"(0,"No error")"},
    {"ErrorQueueNoIntermediate", "SYST:ERRO?", "", kUndefined},
    {"PathOfTheLastHeader", "VOLT:RANG 20;RANG?", "20"},
    // The read waits for the measurement, then for the rest of the message.
    {"WaiHoldsWhatFollows", "MEAS:VOLT?;*OPC;*WAI;*ESR?", "1.5;1"},
};

class HeaderTest : public BenchTextTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, InstrumentAnswersEverySpelling) {
  const int ud = openMeter(T1s);
  // Empties the error queue, so the closing SYST:ERR? can report only what the row's message
  // caused.
  write(ud, "*CLS");
  // With no answer due, a read would run into its time limit and count as an unterminated query,
  // an error of its own. These rows therefore only write.
  if (GetParam().response.empty()) {
    write(ud, GetParam().message);
  } else {
    EXPECT_EQ(query(ud, GetParam().message), GetParam().response);
  }
  EXPECT_EQ(query(ud, "SYST:ERR?"), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Spellings, HeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotationFaultCase {
  const char* name;
  const char* entry;
  // A fragment of the message, searched for anywhere in the error text, so the wording around it
  // may change.
  const char* reason;
};

void PrintTo(const NotationFaultCase& c, std::ostream* out) { *out << c.name; }

const NotationFaultCase kNotationFaults[] = {
    {"MixedCase", "[[instrument.reading]]\nquery = \"MeASure?\"\nvalue = 1", "node 'MeASure'"},
    {"OpenBracket", "[[instrument.reading]]\nquery = \"MEAS[:VOLT?\"\nvalue = 1", "'[' without ']'"},
    {"NothingRequired", "[[instrument.property]]\nset = \"[SENSe]\"\nname = \"x\"\ndefault = 1", "no node"},
    {"DialogueHeader", "[[instrument.dialogue]]\nmessage = \"SYST]:VERS?\"\nresponse = \"1\"", "']' without '['"},
};

class NotationFaultTest : public BenchTextTest, public ::testing::WithParamInterface<NotationFaultCase> {};

TEST_P(NotationFaultTest, BenchIsRefusedWithTheLine) {
  const std::string text = std::string("[[instrument]]\nname = \"meter\"\nprimary_address = 3\n") + GetParam().entry;
  char error[256] = "";
  EXPECT_EQ(g.simControlLoadBench(text.c_str(), "notation.toml", error, sizeof error), -1);
  EXPECT_NE(std::string(error).find("notation.toml:5:"), std::string::npos) << error;
  EXPECT_NE(std::string(error).find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Headers, NotationFaultTest, ::testing::ValuesIn(kNotationFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// --- parallel poll from the instrument's side ------------------------------

struct ParallelPollCase {
  const char* name;
  std::string setup;
  // The value of ist at which the instrument sets its line: with sense 1 it answers when ist is 1,
  // with sense 0 when ist is 0.
  int sense;
  bool answers;  // the instrument sets its line in the parallel poll
  std::string check;
  std::string answer;
  bool powerCycle = false;  // switched off and on before the poll
};

void PrintTo(const ParallelPollCase& c, std::ostream* out) { *out << c.name; }

// In the first row *OPC sets event bit 0, *ESE 1 passes it to ESB (32), *SRE 32 raises MSS (64),
// and *PRE 64 selects MSS, so ist is 1. *PRE 32 picks ESB directly and needs no *SRE. *PRE 96
// selects both bits, but without *OPC neither is set. The register is 16 bits wide: 288 (256 + 32)
// reads back whole, while 65536 is the first value out of range.
const ParallelPollCase kParallelPolls[] = {
    {"IstFollowsMssThroughPre", "*ESE 1;*SRE 32;*PRE 64;*OPC", 1, true, "*IST?", "1"},
    {"NoPreNoIst", "*ESE 1;*SRE 32;*OPC", 1, false, "*IST?", "0"},
    {"SenseZeroWhenIstIsZero", "*ESE 1;*SRE 32;*OPC", 0, true, "*IST?", "0"},
    {"PreOnEsbWithoutServiceRequest", "*ESE 1;*PRE 32;*OPC", 1, true, "*IST?", "1"},
    {"NoReasonNoIst", "*ESE 1;*SRE 32;*PRE 96", 1, false, "*IST?", "0"},
    {"PreReadsBack", "*PRE 288", 1, false, "*PRE?", "288"},
    {"PreOutOfRange", "*PRE 65536", 1, false, "SYST:ERR?", R"(-222,"Data out of range")"},
    {"PscOneClearsAtPowerOn", "*PSC 1;*PRE 128;*ESE 128", 1, false, "*PRE?", "0", true},
    // PON sets ESR bit 7; ESE and PRE kept over the power cycle make it ist.
    {"PscZeroKeepsTheEnables", "*PSC 0;*PRE 32;*ESE 128", 1, true, "*PRE?", "32", true},
    {"PscReadsBack", "*PSC 0", 1, false, "*PSC?", "0"},
};

class ParallelPollTest : public BenchTextTest, public ::testing::WithParamInterface<ParallelPollCase> {};

TEST_P(ParallelPollTest, ResponseFollowsTheStatusByte) {
  const ParallelPollCase& c = GetParam();
  const int ud = openMeter(T1s);
  // Clears the power-on event, so only the setup, or the power cycle after it, can set a bit that
  // reaches ist.
  write(ud, "*CLS");
  write(ud, c.setup);
  if (c.powerCycle) {
    g.simControlSetPower("meter", 0);
    g.simControlSetPower("meter", 1);
  }
  g.PPollConfig(0, 3, 5, c.sense);  // DIO5
  // Starts at a value that neither outcome expects, so a poll that leaves the response unwritten
  // can't pass as "no line set".
  std::int16_t response = -1;
  g.PPoll(0, &response);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  // DIO5 is bit 4 of the response, 1 << (5 - 1) = 0x10. Comparing the whole value also shows that
  // no other line was set.
  EXPECT_EQ(response, c.answers ? 0x10 : 0);
  EXPECT_EQ(query(ud, c.check), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Status, ParallelPollTest, ::testing::ValuesIn(kParallelPolls),
                         [](const auto& info) { return std::string(info.param.name); });

// --- simulated time passing with every call --------------------------------

struct BusyPollCase {
  const char* name;
  // When on, the driver's serial poll takes the request and releases SRQ, so a test of the SRQ
  // line itself could miss it. The two board-level rows need it off for that reason.
  bool autopoll;
  std::function<bool(SimLibrary&, int ud)> seen;  // one poll: true when the request shows
};

void PrintTo(const BusyPollCase& c, std::ostream* out) { *out << c.name; }

const BusyPollCase kBusyPolls[] = {
    {"TestSrq", false,
     [](SimLibrary& g, int) {
       std::int16_t srq = 0;
       g.TestSRQ(0, &srq);
       return srq == 1;
     }},
    {"BoardIbwaitWithoutMask", false, [](SimLibrary& g, int) { return (g.ibwait(0, 0) & SRQI) != 0; }},
    {"DeviceIbwaitWithoutMask", true, [](SimLibrary& g, int ud) { return (g.ibwait(ud, 0) & RQS) != 0; }},
    {"IbrspFromTheDriversPoll", true,
     [](SimLibrary& g, int ud) {
       char status = 0;
       g.ibrsp(ud, &status);
       return (status & 0x40) != 0;
     }},
    {"IbrspOnTheBus", false,
     [](SimLibrary& g, int ud) {
       char status = 0;
       g.ibrsp(ud, &status);
       return (status & 0x40) != 0;
     }},
};

class BusyPollTest : public BenchTextTest, public ::testing::WithParamInterface<BusyPollCase> {};

// A polling loop must move simulated time forward by itself. If the calls cost nothing, the clock
// would stand still and the measurement would never come due.
TEST_P(BusyPollTest, SeesTheMeasurementEndWhenItIsDue) {
  const BusyPollCase& c = GetParam();
  g.ibconfig(0, IbcAUTOPOLL, c.autopoll ? 1 : 0);
  const int ud = openMeter(T1s);
  write(ud, "*CLS;*ESE 1;*SRE 32");
  // Taken before the write, so the elapsed time also holds the cost of sending the message: 3
  // addressing bytes and 16 message bytes at 2.5 µs plus 10 µs, about 58 µs at normal timing. The
  // 1000 µs margin below has room for it.
  const std::int64_t start = g.simControlNow();
  write(ud, "MEAS:VOLT?;*OPC");  // done 150 ms later, then OPC asks for service
  bool seen = false;
  // At 10 µs or more a call, 100000 polls cover at least one simulated second, far beyond the 150
  // ms needed. The bound only keeps a request that never shows from hanging the test.
  for (int n = 0; n < 100000 && !seen; ++n) seen = c.seen(g, ud);
  EXPECT_TRUE(seen);
  const std::int64_t at = g.simControlNow() - start;
  EXPECT_GE(at, 150000);
  EXPECT_LT(at, 150000 + 1000) << "seen within a call or two of coming due";
}

INSTANTIATE_TEST_SUITE_P(Polls, BusyPollTest, ::testing::ValuesIn(kBusyPolls),
                         [](const auto& info) { return std::string(info.param.name); });

struct CallTimeCase {
  const char* name;
  int timing;  // IbcTIMING of gpib0
  std::function<void(SimLibrary&, int ud)> call;
  double micros;  // what the call costs
};

void PrintTo(const CallTimeCase& c, std::ostream* out) { *out << c.name; }

const std::string kThousandBytes = std::string(996, 'X') + ";\n";  // 997 bytes after 3 addressing bytes

// Each figure is 10 µs of driver overhead plus the bytes on the bus. A write of 997 bytes with 3
// addressing bytes makes 1000, so 10 + 1000 * 2.5 = 2510 µs at normal timing, 1010 µs with timing
// 2 and 860 µs with timing 3. The identity read moves 3 + 26 bytes and comes to 82.5 µs. Interface
// clear adds its 100 µs pulse instead.
const CallTimeCase kCallTimes[] = {
    {"CallAlone", 1,
     [](SimLibrary& g, int ud) {
       std::int32_t value = 0;
       g.ibask(ud, IbcTMO, &value);
     },
     10},
    {"WriteAtNormalTiming", 1, [](SimLibrary& g, int ud) { g.ibwrt(ud, kThousandBytes.data(), 997); }, 10 + 1000 * 2.5},
    {"WriteAt500ns", 2, [](SimLibrary& g, int ud) { g.ibwrt(ud, kThousandBytes.data(), 997); }, 10 + 1000 * 1.0},
    {"WriteAt350ns", 3, [](SimLibrary& g, int ud) { g.ibwrt(ud, kThousandBytes.data(), 997); }, 10 + 1000 * 0.85},
    {"ReadOfTheIdentity", 1,
     [](SimLibrary& g, int ud) {
       char buffer[64];
       g.ibrd(ud, buffer, 64);
     },
     10 + (3 + 26) * 2.5},
    {"CommandBytes", 1, [](SimLibrary& g, int) { g.ibcmd(0, "\x3F\x40\x23\x5F", 4); }, 10 + 4 * 2.5},
    {"InterfaceClear", 1, [](SimLibrary& g, int) { g.ibsic(0); }, 10 + 100},
};

class CallTimeTest : public BenchTextTest, public ::testing::WithParamInterface<CallTimeCase> {};

TEST_P(CallTimeTest, CostsTheDriversOverheadAndEveryByte) {
  const CallTimeCase& c = GetParam();
  g.ibconfig(0, IbcTIMING, c.timing);
  const int ud = openMeter(T1s);
  // Leaves an answer waiting for the row that reads the identity. It is sent before the clock is
  // noted, so its cost stays out of the figure.
  write(ud, "*IDN?");
  const std::int64_t start = g.simControlNow();
  c.call(g, ud);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  // The clock counts whole microseconds while some figures end in a half, such as 82.5, so an
  // exact comparison would fail.
  EXPECT_NEAR(static_cast<double>(g.simControlNow() - start), c.micros, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Figures, CallTimeTest, ::testing::ValuesIn(kCallTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a board taken offline ----------------------------------------------

struct OnlineAgainCase {
  const char* name;
  std::function<int(SimLibrary&)> open;  // the descriptor it gives, or -1
  bool online;                           // gpib0 works afterwards
};

void PrintTo(const OnlineAgainCase& c, std::ostream* out) { *out << c.name; }

const OnlineAgainCase kOnlineAgain[] = {
    {"IbfindOfTheBoard", [](SimLibrary& g) { return g.ibfindA("gpib0"); }, true},
    {"IbfindInAnyCase", [](SimLibrary& g) { return g.ibfindA("GpIb0"); }, true},
    {"IbdevOnTheBoard", [](SimLibrary& g) { return g.ibdev(0, 1, 0, T10s, 1, 0); }, true},
    {"IbfindOfAnInstrumentOnIt", [](SimLibrary& g) { return g.ibfindA("meter"); }, true},
    {"IbonlOnTheBoardDescriptor", [](SimLibrary& g) { return g.ibonl(0, 1) & ERR ? -1 : 0; }, true},
    {"IbdevOnAnotherBoard", [](SimLibrary& g) { return g.ibdev(1, 1, 0, T10s, 1, 0); }, false},
    {"IbfindOfAnotherBoard", [](SimLibrary& g) { return g.ibfindA("gpib1"); }, false},
};

// Runs on the bench of SimBusTest rather than the meter text. The rows rely on that bench having
// an instrument at address 1, one named "meter" and a second board, gpib1.
class OnlineAgainTest : public SimBusTest, public ::testing::WithParamInterface<OnlineAgainCase> {};

TEST_P(OnlineAgainTest, OpeningBringsTheBoardBackWithItsDefaults) {
  // Both settings are moved away from their defaults before the board goes offline. Otherwise the
  // checks at the end would pass even if opening the board restored nothing.
  g.ibtmo(0, T1s);
  g.ibconfig(0, IbcAUTOPOLL, 0);
  ASSERT_FALSE(g.ibonl(0, 0) & ERR);
  EXPECT_GE(GetParam().open(g), 0);
  EXPECT_FALSE(ibsta() & ERR) << iberr();
  // Interface clear serves as the probe: it needs a working board and fails with ENEB while gpib0
  // is offline.
  const int status = g.ibsic(0);
  if (!GetParam().online) {
    EXPECT_EQ(iberr(), ENEB);
    return;
  }
  EXPECT_FALSE(status & ERR) << iberr();
  std::int32_t tmo = 0, autopoll = 0;
  g.ibask(0, IbcTMO, &tmo);
  g.ibask(0, IbcAUTOPOLL, &autopoll);
  EXPECT_EQ(tmo, T10s);
  EXPECT_EQ(autopoll, 1);
  EXPECT_FALSE(write(open(1), "*IDN?\n") & ERR) << iberr();
}

INSTANTIATE_TEST_SUITE_P(Offline, OnlineAgainTest, ::testing::ValuesIn(kOnlineAgain),
                         [](const auto& info) { return std::string(info.param.name); });

// --- autopolling ----------------------------------------------------------

struct AutopollCase {
  const char* name;
  std::string boards;  // [[board]] tables of the bench
  // Runs after the bench is loaded and before the setting is read back; null means the bench's own
  // setting is tested as it stands.
  std::function<void(SimLibrary&)> before = nullptr;
  bool on = true;  // gpib0 autopolls
};

void PrintTo(const AutopollCase& c, std::ostream* out) { *out << c.name; }

const AutopollCase kAutopolls[] = {
    {"OnWithoutABoardSetting", ""},
    {"BenchTurnsItOff", "[[board]]\nname = \"gpib0\"\nautopoll = false\n", nullptr, false},
    {"BenchSaysOn", "[[board]]\nname = \"gpib0\"\nautopoll = true\n"},
    {"OtherBoardOff", "[[board]]\nname = \"gpib1\"\nautopoll = false\n"},
    {"IbfindRestoresTheBenchSetting", "[[board]]\nname = \"gpib0\"\nautopoll = false\n",
     [](SimLibrary& g) {
       g.ibconfig(0, IbcAUTOPOLL, 1);
       g.ibfindA("gpib0");
     },
     false},
    {"IbonlRestoresTheBenchSetting", "",
     [](SimLibrary& g) {
       g.ibconfig(0, IbcAUTOPOLL, 0);
       g.ibonl(0, 1);
     }},
    {"IbconfigTurnsItOff", "", [](SimLibrary& g) { g.ibconfig(0, IbcAUTOPOLL, 0); }, false},
};

class AutopollTest : public BenchTextTest, public ::testing::WithParamInterface<AutopollCase> {};

TEST_P(AutopollTest, DriverPollsFirstOnlyWhenOn) {
  const AutopollCase& c = GetParam();
  // The board tables can simply follow the meter text, because a [[board]] header starts a new
  // top-level table whatever instrument table came before it.
  load((std::string(kMeterBench) + c.boards).c_str());
  if (c.before) c.before(g);
  std::int32_t autopoll = -1;
  g.ibask(0, IbcAUTOPOLL, &autopoll);
  EXPECT_EQ(autopoll, c.on ? 1 : 0);
  const int ud = openMeter(T1s);
  // The answer to *IDN? stays unread, which keeps MAV (16) set, and *SRE 16 turns that into a
  // service request. Reading the answer here would take the reason away.
  write(ud, "*CLS;*SRE 16;*IDN?");  // MAV requests service
  std::int16_t srq = -1;
  g.TestSRQ(0, &srq);
  EXPECT_EQ(srq, c.on ? 0 : 1) << "the driver's poll releases SRQ";
  // The request must show on the descriptor in both modes. It is checked before ibrsp, which hands
  // over the stored status byte and so uses up the request.
  EXPECT_TRUE(g.ibwait(ud, 0) & RQS);
  char status = 0;
  g.ibrsp(ud, &status);
  // 0x50 is RQS (0x40) together with MAV (0x10).
  EXPECT_EQ(status, 0x50);
}

INSTANTIATE_TEST_SUITE_P(Boards, AutopollTest, ::testing::ValuesIn(kAutopolls),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a device descriptor's status -----------------------------------------

struct DeviceCallCase {
  const char* name;
  std::function<int(SimLibrary&, int ud)> call;
};

void PrintTo(const DeviceCallCase& c, std::ostream* out) { *out << c.name; }

const DeviceCallCase kDeviceCalls[] = {
    {"IbonlClose", [](SimLibrary& g, int ud) { return g.ibonl(ud, 0); }},
    {"IbonlReset", [](SimLibrary& g, int ud) { return g.ibonl(ud, 1); }},
    {"Ibwrt", [](SimLibrary& g, int ud) { return g.ibwrt(ud, "*IDN?\n", 6); }},
    {"IbrdTimesOut",
     [](SimLibrary& g, int ud) {
       char buffer[8];
       // No query has been sent, so the read can only end at this limit.
       g.ibtmo(ud, T1s);
       return g.ibrd(ud, buffer, 8);
     }},
    {"Ibclr", [](SimLibrary& g, int ud) { return g.ibclr(ud); }},
    {"Ibtrg", [](SimLibrary& g, int ud) { return g.ibtrg(ud); }},
    {"Ibloc", [](SimLibrary& g, int ud) { return g.ibloc(ud); }},
    {"Ibrsp",
     [](SimLibrary& g, int ud) {
       char status = 0;
       return g.ibrsp(ud, &status);
     }},
    {"IbwaitState", [](SimLibrary& g, int ud) { return g.ibwait(ud, 0); }},
    {"Ibask",
     [](SimLibrary& g, int ud) {
       std::int32_t value = 0;
       return g.ibask(ud, IbcTMO, &value);
     }},
    {"Ibtmo", [](SimLibrary& g, int ud) { return g.ibtmo(ud, T1s); }},
    {"Ibppc", [](SimLibrary& g, int ud) { return g.ibppc(ud, PPE | 3); }},
    {"Ibrpp",
     [](SimLibrary& g, int ud) {
       char response = 0;
       return g.ibrpp(ud, &response);
     }},
    {"Ibln",
     [](SimLibrary& g, int ud) {
       std::int16_t listening = 0;
       return g.ibln(ud, 1, NO_SAD, &listening);
     }},
    {"IbbnaSameBoard", [](SimLibrary& g, int ud) { return g.ibbnaA(ud, "gpib0"); }},
    {"IbstopIdle", [](SimLibrary& g, int ud) { return g.ibstop(ud); }},
    {"IbwrtaCompletes",
     [](SimLibrary& g, int ud) {
       // The call may return before the bytes are sent, so they have to outlive it; a string
       // literal does. The ibwait that follows supplies the status to be checked.
       g.ibwrta(ud, "*IDN?\n", 6);
       return g.ibwait(ud, CMPL);
     }},
    {"BoardOnlyCallFails", [](SimLibrary& g, int ud) { return g.ibsic(ud); }},
};

class DeviceStatusTest : public SimBusTest, public ::testing::WithParamInterface<DeviceCallCase> {};

// Puts the board into a state with plenty of bits of its own, then checks that none of them leaks
// into the status of a device call.
TEST_P(DeviceStatusTest, HoldsOnlyDeviceBits) {
  const int ud = open(1);
  // Unlistens everyone, makes the board at address 0 the talker and the instrument at address 1
  // the listener. That is what gives the board TACS, and sending command bytes leaves ATN
  // asserted.
  const std::string addressed = {char(UNL), char(TAD + 0), char(LAD + 1)};
  g.ibcmd(0, addressed.data(), static_cast<int>(addressed.size()));
  ASSERT_TRUE(has(g.ibwait(0, 0), CIC | ATN | TACS)) << "the board's own bits are set";
  const int status = GetParam().call(g, ud);
  // Masks out the bits a device descriptor may show; anything left, such as CIC, ATN or TACS,
  // belongs to the board. The next check makes sure ibsta agrees with the value returned.
  EXPECT_EQ(status & ~(ERR | TIMO | END | RQS | CMPL), 0) << std::hex << status;
  EXPECT_EQ(ibsta(), status);
}

INSTANTIATE_TEST_SUITE_P(Calls, DeviceStatusTest, ::testing::ValuesIn(kDeviceCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a process that ends with an operation running ------------------------

struct ExitCase {
  const char* name;
  bool realTime;
  std::function<void(SimLibrary&, char* buffer)> start;  // an operation on a 64-byte heap buffer
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

const ExitCase kExits[] = {
    {"ReadWithNoTimeLimit", false, [](SimLibrary& g, char* b) { g.ibrda(g.ibdev(0, 1, 0, TNONE, 1, 0), b, 64); }},
    {"ReadOfAnAnswer", false,
     [](SimLibrary& g, char* b) {
       const int ud = g.ibdev(0, 1, 0, T10s, 1, 0);
       g.ibwrt(ud, "*IDN?\n", 6);
       g.ibrda(ud, b, 64);
     }},
    {"Write", false, [](SimLibrary& g, char* b) { g.ibwrta(g.ibdev(0, 1, 0, T10s, 1, 0), b, 64); }},
    {"CommandBytes", false,
     [](SimLibrary& g, char* b) {
       // The same addressing as in DeviceStatusTest: unlisten, board 0 talks, address 1 listens.
       // The bytes lie in the heap buffer that is deleted right after the call is started.
       b[0] = char(UNL), b[1] = char(TAD), b[2] = char(LAD + 1);
       g.ibcmda(0, b, 3);
     }},
    {"ReadOfASlowAnswerInRealTime", true,
     [](SimLibrary& g, char* b) {
       const int ud = g.ibdev(0, 3, 0, T10s, 1, 0);
       g.ibwrt(ud, "MEAS?\n", 6);
       g.ibrda(ud, b, 64);
     }},
    {"ReadWithNoTimeLimitInRealTime", true,
     [](SimLibrary& g, char* b) { g.ibrda(g.ibdev(0, 1, 0, TNONE, 1, 0), b, 64); }},
    // Ended with nobody waiting: its thread is joined all the same (ThreadSanitizer sees a thread left).
    {"ReadThatEndedInRealTime", true,
     [](SimLibrary& g, char* b) {
       const int ud = g.ibdev(0, 1, 0, T10s, 1, 0);
       g.ibwrt(ud, "*IDN?\n", 6);
       g.ibrda(ud, b, 64);
       // Gives the read real time to finish before the process exits, so this row covers an
       // operation that has ended but was never waited for.
       std::this_thread::sleep_for(std::chrono::milliseconds(200));
     }},
};

// Has no bench fixture, because the library is set up inside the child process that the test
// starts.
class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, ProcessEndsAndTheOperationIsAbandoned) {
  const ExitCase& c = GetParam();
  // The statement runs in a process of its own, so neither the environment variable nor the
  // pending operation reaches other tests. The variable is set before the bench is installed and
  // the library first used. The buffer is deleted while the operation may still be running, so
  // nothing may touch it from then on, and std::exit must still get through static destruction and
  // end with code 0.
  EXPECT_EXIT(
      {
        if (c.realTime) setEnvironment("ORVANE_SIM_REALTIME", "1");
        installTestBench();
        char* buffer = new char[64];
        std::fill(buffer, buffer + 64, '#');
        c.start(sim(), buffer);
        delete[] buffer;  // a script's variables go when it ends
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Pending, ExitTest, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::simtest
