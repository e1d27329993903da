// Where a program notices whether the bus is real: the instrument's side of
// IEEE 488.2 and the driver's side of NI-488.2, one table per behaviour.
#include <functional>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {

// A bench of one instrument with a slow measurement, loaded from text.
const char* const kMeterBench = R"(
[[instrument]]
name = "meter"
primary_address = 3

  [[instrument.reading]]
  query = "MEAS?"
  value = 1.5
  format = "%.1f"
  duration = "150ms"
)";

class BenchTextTest : public ::testing::Test {
 protected:
  void load(const char* text) {
    char error[256] = "";
    ASSERT_EQ(g.simControlLoadBench(text, "conformance.toml", error, sizeof error), 0) << error;
  }
  int openMeter(int tmo = T100ms) {
    const int ud = g.ibdev(0, 3, 0, tmo, 1, 0);
    EXPECT_GE(ud, 0);
    return ud;
  }
  void write(int ud, const std::string& message) {
    const std::string line = message + "\n";
    g.ibwrt(ud, line.data(), static_cast<int>(line.size()));
  }
  std::string read(int ud) {
    std::string buffer(256, '\0');
    g.ibrd(ud, buffer.data(), 256);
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
  const char* name;
  std::vector<std::string> steps;  // "?" reads, anything else is written
  std::string check;               // the query that shows the outcome
  std::string answer;
  bool rqs;  // the descriptor shows RQS before the check
};

void PrintTo(const StrayReadCase& c, std::ostream* out) { *out << c.name; }

const StrayReadCase kStrayReads[] = {
    {"ReadWithoutQueryIsUnterminated", {"*CLS", "?"}, "SYST:ERR?", R"(-420,"Query UNTERMINATED")", false},
    {"ReadWithoutQuerySetsQye", {"*CLS", "?"}, "*ESR?", "4", false},
    {"QyeRequestsServiceThroughEsb", {"*CLS;*ESE 4;*SRE 32", "?"}, "*ESR?", "4", true},
    {"ReadPastTheAnswerIsUnterminated", {"*CLS", "*IDN?", "?", "?"}, "SYST:ERR?", R"(-420,"Query UNTERMINATED")",
     false},
    {"ReadOfAnAnswerIsNoError", {"*CLS", "*IDN?", "?"}, "SYST:ERR?", R"(0,"No error")", false},
    // The first read times out while the measurement runs; its answer is on its way.
    {"ReadBeforeAMeasurementEndsIsNoError", {"*CLS", "MEAS?", "?", "?"}, "SYST:ERR?", R"(0,"No error")", false},
};

class StrayReadTest : public BenchTextTest, public ::testing::WithParamInterface<StrayReadCase> {};

TEST_P(StrayReadTest, InstrumentSeesTheRead) {
  load(kMeterBench);
  const int ud = openMeter();
  for (const std::string& step : GetParam().steps) {
    if (step == "?") read(ud);
    else write(ud, step);
  }
  EXPECT_EQ((g.ibwait(ud, 0) & RQS) != 0, GetParam().rqs);
  EXPECT_EQ(query(ud, GetParam().check), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Reads, StrayReadTest, ::testing::ValuesIn(kStrayReads),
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
    {"IbrdTimesOut", [](SimLibrary& g, int ud) {
       char buffer[8];
       g.ibtmo(ud, T1s);
       return g.ibrd(ud, buffer, 8);
     }},
    {"Ibclr", [](SimLibrary& g, int ud) { return g.ibclr(ud); }},
    {"Ibtrg", [](SimLibrary& g, int ud) { return g.ibtrg(ud); }},
    {"Ibloc", [](SimLibrary& g, int ud) { return g.ibloc(ud); }},
    {"Ibrsp", [](SimLibrary& g, int ud) {
       char status = 0;
       return g.ibrsp(ud, &status);
     }},
    {"IbwaitState", [](SimLibrary& g, int ud) { return g.ibwait(ud, 0); }},
    {"Ibask", [](SimLibrary& g, int ud) {
       std::int32_t value = 0;
       return g.ibask(ud, IbcTMO, &value);
     }},
    {"Ibtmo", [](SimLibrary& g, int ud) { return g.ibtmo(ud, T1s); }},
    {"Ibppc", [](SimLibrary& g, int ud) { return g.ibppc(ud, PPE | 3); }},
    {"Ibrpp", [](SimLibrary& g, int ud) {
       char response = 0;
       return g.ibrpp(ud, &response);
     }},
    {"Ibln", [](SimLibrary& g, int ud) {
       std::int16_t listening = 0;
       return g.ibln(ud, 1, NO_SAD, &listening);
     }},
    {"IbbnaSameBoard", [](SimLibrary& g, int ud) { return g.ibbnaA(ud, "gpib0"); }},
    {"IbstopIdle", [](SimLibrary& g, int ud) { return g.ibstop(ud); }},
    {"IbwrtaCompletes", [](SimLibrary& g, int ud) {
       g.ibwrta(ud, "*IDN?\n", 6);
       return g.ibwait(ud, CMPL);
     }},
    {"BoardOnlyCallFails", [](SimLibrary& g, int ud) { return g.ibsic(ud); }},
};

class DeviceStatusTest : public SimBusTest, public ::testing::WithParamInterface<DeviceCallCase> {};

TEST_P(DeviceStatusTest, HoldsOnlyDeviceBits) {
  const int ud = open(1);
  const std::string addressed = {char(UNL), char(TAD + 0), char(LAD + 1)};
  g.ibcmd(0, addressed.data(), static_cast<int>(addressed.size()));
  ASSERT_TRUE(has(g.ibwait(0, 0), CIC | ATN | TACS)) << "the board's own bits are set";
  const int status = GetParam().call(g, ud);
  EXPECT_EQ(status & ~(ERR | TIMO | END | RQS | CMPL), 0) << std::hex << status;
  EXPECT_EQ(ibsta(), status);
}

INSTANTIATE_TEST_SUITE_P(Calls, DeviceStatusTest, ::testing::ValuesIn(kDeviceCalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::simtest
