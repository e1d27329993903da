// The host's checks of calls it can see and the module cannot, against the
// real module on the simulated bus: each faulty call stops at its line
// before it reaches the module, and with the checks off it does reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/checks/call_checks.h"
#include "host/script/parser.h"
#include "tests/host/orvane_module.h"

namespace orvane::testing {
namespace {

struct CallsSeen : script::CallObserver {
  std::vector<std::string> methods;
  void afterCall(const script::CallRecord& call) override { methods.push_back(call.method->declaration.name); }
};

struct ScriptRun {
  std::string output;
  std::string error;  // "file:line:column: reason", or ""
  std::vector<std::string> calls;
  std::vector<std::string> unfinished;  // what the checks report at the end
};

ScriptRun run(const std::string& source, bool checked,
              const std::vector<host::RegisteredClass>& classes = orvaneClasses()) {
  ScriptRun result;
  std::ostringstream out;
  script::Interpreter interpreter(classes, out);
  host::CallChecks checks;
  CallsSeen seen;
  interpreter.setObserver(&seen);
  if (checked) interpreter.setGuard(&checks);
  try {
    interpreter.run(script::parseProgram(source, "t.rbs"));
  } catch (const script::ScriptError& error) { result.error = error.describe(); }
  result.unfinished = checks.finish();
  interpreter.clear();
  result.calls = seen.methods;
  result.output = out.str();
  return result;
}

// Lines 1 and 2 of every script.
const std::string kStart = "Dim g As New Orvane\nDim ud As Integer = g.ibdev(0, 22, 0, g.T1s_GPIB, 1, 0)\n";

struct CheckCase {
  const char* name;
  const char* script;   // after kStart
  const char* method;   // the call checked
  const char* refusal;  // "t.rbs:LINE:" and a part of the reason; null: the call passes
  bool safeUnchecked;   // the call stays within the host's memory with the checks off
};

const CheckCase kCheckCases[] = {
    {"WriteCountBeyondTheString", "Dim r As Integer = g.ibwrt(ud, \"*IDN?\", 6)\n", "ibwrt",
     "t.rbs:3:22: ibwrt would send 6 bytes but wrt holds 5", true},
    {"WriteCountOfTheWholeString", "Dim r As Integer = g.ibwrt(ud, \"*IDN?\", 5)\n", "ibwrt", nullptr, true},
    {"AsyncWriteCountBeyondTheString",
     "Dim w As String = \"ab\"\nDim r As Integer = g.ibwrta(ud, w, 3)\nr = g.ibwait(ud, g.CMPL_GPIB)\n", "ibwrta",
     "t.rbs:4:22: ibwrta would send 3 bytes but wrt holds 2", true},
    {"CommandCountBeyondTheString", "Dim r As Integer = g.ibcmd(0, \"?\", 2)\n", "ibcmd",
     "t.rbs:3:22: ibcmd would send 2 bytes but cmd holds 1", true},
    {"AsyncCommandCountBeyondTheString",
     "Dim c As String = \"?\"\nDim r As Integer = g.ibcmda(0, c, 2)\nr = g.ibwait(0, g.CMPL_GPIB)\n", "ibcmda",
     "t.rbs:4:22: ibcmda would send 2 bytes but cmd holds 1", true},
    {"SendCountBeyondTheString", "g.Send(0, 22, \"*IDN?\", 6, 1)\n", "Send",
     "t.rbs:3:3: Send would send 6 bytes but IOBuf holds 5", true},
    {"SendCmdsCountBeyondTheString", "g.SendCmds(0, \"?\", 2)\n", "SendCmds",
     "t.rbs:3:3: SendCmds would send 2 bytes but IOBuf holds 1", true},
    {"SendDataBytesCountBeyondTheString", "g.SendDataBytes(0, \"x\", 2, 1)\n", "SendDataBytes",
     "t.rbs:3:3: SendDataBytes would send 2 bytes but IOBuf holds 1", true},
    {"SendListCountBeyondTheString",
     "Dim l As New MemoryBlock(4)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = &hFFFF\ng.SendList(0, l, \"x\", 2, 1)\n",
     "SendList", "t.rbs:6:3: SendList would send 2 bytes but IOBuf holds 1", true},
    {"AddressListWithoutItsEnd",
     "Dim l As New MemoryBlock(4)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = 5\ng.DevClearList(0, l)\n", "DevClearList",
     "t.rbs:6:3: the address list addr of DevClearList (4 bytes) has no NOADDR_GPIB", false},
    {"AddressListEndingInItsLastWord",
     "Dim l As New MemoryBlock(4)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = &hFFFF\ng.DevClearList(0, l)\n",
     "DevClearList", nullptr, true},
    {"FindLstnLimitBeyondItsResults",
     "Dim l As New MemoryBlock(4)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = &hFFFF\n"
     "Dim found As New MemoryBlock(2)\ng.FindLstn(0, l, found, 5)\n",
     "FindLstn", "t.rbs:7:3: the result block result of FindLstn holds 2 bytes but FindLstn may write 10 bytes", true},
    {"FindLstnLimitOfItsResults",
     "Dim l As New MemoryBlock(4)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = &hFFFF\n"
     "Dim found As New MemoryBlock(2)\ng.FindLstn(0, l, found, 1)\n",
     "FindLstn", nullptr, true},
    {"AllSpollResultsShorterThanItsList",
     "Dim l As New MemoryBlock(6)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = 5\nl.UInt16Value(4) = &hFFFF\n"
     "Dim polled As New MemoryBlock(3)\ng.AllSpoll(0, l, polled)\n",
     "AllSpoll",
     "t.rbs:8:3: the result block result of AllSpoll holds 3 bytes but AllSpoll may write 4 bytes "
     "(one result for each of the 2 addresses listed)",
     true},
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class HostChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(HostChecks, StopTheCallAtItsLineOrLetItThrough) {
  const CheckCase& c = GetParam();
  const ScriptRun checked = run(kStart + c.script, true);
  const bool reached = std::find(checked.calls.begin(), checked.calls.end(), c.method) != checked.calls.end();
  if (c.refusal == nullptr) {
    EXPECT_EQ(checked.error, "");
    EXPECT_TRUE(reached);
    return;
  }
  EXPECT_EQ(checked.error.rfind(c.refusal, 0), 0u) << checked.error;
  EXPECT_NE(checked.error.find("--no-checks"), std::string::npos) << checked.error;
  EXPECT_FALSE(reached) << c.method << " reached the module";
  if (!c.safeUnchecked) return;
  const ScriptRun unchecked = run(kStart + c.script, false);
  EXPECT_EQ(unchecked.error, "");
  EXPECT_NE(std::find(unchecked.calls.begin(), unchecked.calls.end(), c.method), unchecked.calls.end())
      << c.method << " did not reach the module without the checks";
}

INSTANTIATE_TEST_SUITE_P(Calls, HostChecks, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The checks follow from what each argument of the method's driver entry
// is, not from the names of its parameters.
TEST(HostChecksKnow, EveryMemoryBlockTheModuleTakes) {
  EXPECT_EQ(host::CallChecks::uncheckedMemoryBlocks(orvaneClasses().at(0)), std::vector<std::string>{});
}

TEST(HostChecksKnow, BlocksAndCountsWhateverTheirParametersAreCalled) {
  std::vector<host::RegisteredClass> renamed = orvaneClasses();
  for (host::RegisteredMethod& method : renamed.at(0).methods)
    for (std::size_t i = 0; i < method.declaration.parameters.size(); ++i) {
      // Appended piece by piece: GCC 12 at -O3 takes a literal + string for an overlapping copy.
      std::string name(1, 'p');
      name += std::to_string(i);
      method.declaration.parameters[i].name = std::move(name);
    }
  const std::string list = "Dim l As New MemoryBlock(6)\nl.UInt16Value(0) = 22\nl.UInt16Value(2) = 5\n";
  const struct {
    std::string script, refusal;
  } cases[] = {
      {list + "g.DevClearList(0, l)\n", "t.rbs:6:3: the address list p1 of DevClearList (6 bytes) has no NOADDR_GPIB"},
      {list + "l.UInt16Value(4) = &hFFFF\nDim r As New MemoryBlock(3)\ng.AllSpoll(0, l, r)\n",
       "t.rbs:8:3: the result block p2 of AllSpoll holds 3 bytes but AllSpoll may write 4 bytes"},
      {list + "l.UInt16Value(4) = &hFFFF\nDim r As New MemoryBlock(2)\ng.FindLstn(0, l, r, 5)\n",
       "t.rbs:8:3: the result block p2 of FindLstn holds 2 bytes but FindLstn may write 10 bytes"},
      {list + "l.UInt16Value(4) = &hFFFF\nDim r As New MemoryBlock(1)\ng.FindRQS(0, l, r)\n",
       "t.rbs:8:3: the result block p2 of FindRQS holds 1 byte but FindRQS may write 2 bytes (its one result)"},
      {"g.Send(0, 22, \"*IDN?\", 6, 1)\n", "t.rbs:3:3: Send would send 6 bytes but p2 holds 5"},
  };
  for (const auto& c : cases) {
    const ScriptRun checked = run(kStart + c.script, true, renamed);
    EXPECT_EQ(checked.error.rfind(c.refusal, 0), 0u) << checked.error;
  }
}

// The driver fills the String of ibrda after the call has returned, and
// reads that of ibwrta: each stays alive while the driver may use it, though
// the script lets go of it at once (a String made for the call) or assigns
// its variable once the operation has ended. An operation still going at
// the end is stopped and reported at the line that started it.
TEST(AsyncStrings, LiveUntilTheOperationEndsAndAnUnfinishedOneIsStopped) {
  const std::string script = kStart +
                             "Dim r As Integer = g.ibwrt(ud, \"*IDN?\" + EndOfLine, 6)\n"
                             "Dim rd As String\n"
                             "r = g.ibrda(ud, rd, 100)\n"  // line 5
                             "r = g.ibwait(ud, g.CMPL_GPIB)\n"
                             "rd = \"dropped\"\n"
                             "r = g.ibwrta(ud, \"*IDN?\" + EndOfLine, 6)\n";  // line 8, never waited for
  const ScriptRun outcome = run(script, true);
  EXPECT_EQ(outcome.error, "");
  ASSERT_EQ(outcome.unfinished.size(), 1u);
  EXPECT_EQ(outcome.unfinished[0],
            "t.rbs:8:7: the ibwrta started here was never waited for; the host stopped it with ibstop");
  EXPECT_EQ(host::HostRuntime::instance().liveStrings(), 0u);
}

// In the IDE, assigning the variable that holds the String of an operation
// still going frees that String under the driver: the host stops the script
// at the assignment, as it stops a send count beyond its String.
struct Reassignment {
  const char* name;
  std::string script;  // after kStart (lines 1-2)
  const char* error;   // "" when the script runs to its end
};
void PrintTo(const Reassignment& r, std::ostream* out) { *out << r.name; }

const Reassignment kReassignments[] = {
    {"ReadIntoBeforeItsWait",
     "Dim r As Integer = g.ibwrt(ud, \"*IDN?\" + EndOfLine, 6)\nDim rd As String\nr = g.ibrda(ud, rd, 100)\n"
     "rd = \"x\"\n",
     "t.rbs:6:6: rd holds the String of the ibrda started at line 5, still going: assigning rd before ibwait ends it "
     "would free memory the driver writes into (--no-checks lets it through)"},
    {"SentFromBeforeItsWait", "Dim w As String = \"*RST\"\nDim r As Integer = g.ibwrta(ud, w, 4)\nw = w + \"!\"\n",
     "t.rbs:5:7: w holds the String of the ibwrta started at line 4, still going: assigning w before ibwait ends it "
     "would free memory the driver reads (--no-checks lets it through)"},
    {"AfterItsWait",
     "Dim w As String = \"*RST\"\nDim r As Integer = g.ibwrta(ud, w, 4)\nr = g.ibwait(ud, g.CMPL_GPIB)\nw = \"\"\n",
     ""},
    {"AfterItsStop", "Dim w As String = \"*RST\"\nDim r As Integer = g.ibwrta(ud, w, 4)\nr = g.ibstop(ud)\nw = \"\"\n",
     ""},
    {"AnotherVariable",
     "Dim w As String = \"*RST\"\nDim v As String = w\nDim r As Integer = g.ibwrta(ud, w, 4)\nv = \"\"\nr = "
     "g.ibwait(ud, g.CMPL_GPIB)\n",
     ""},
};

class AsyncReassignment : public ::testing::TestWithParam<Reassignment> {};

TEST_P(AsyncReassignment, IsStoppedAtTheAssignmentWhileTheOperationGoesOn) {
  const Reassignment& r = GetParam();
  const ScriptRun outcome = run(kStart + r.script, true);
  if (*r.error == '\0') EXPECT_EQ(outcome.error, "");
  else EXPECT_EQ(outcome.error.rfind(r.error, 0), 0u) << outcome.error;
  EXPECT_EQ(host::HostRuntime::instance().liveStrings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Strings, AsyncReassignment, ::testing::ValuesIn(kReassignments),
                         [](const auto& info) { return std::string(info.param.name); });

// The module asks the host for a String of the count; one the host cannot
// make is refused with the error status, and the script goes on.
TEST(HostMemory, AnAsyncReadOfTheLargestCountIsRefusedNotACrash) {
  const ScriptRun outcome = run(kStart +
                                    "Dim rd As String = \"kept\"\n"
                                    "Dim r As Integer = g.ibrda(ud, rd, 2147483647)\n"
                                    "Print r And g.ERR_GPIB, \" \", rd\n",
                                true);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.output, "32768 kept\n");
  EXPECT_TRUE(outcome.unfinished.empty());
}

}  // namespace
}  // namespace orvane::testing
