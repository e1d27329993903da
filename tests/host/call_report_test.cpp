// The report after each class call (interactive mode and --trace), the
// prompt, and what the host says about a registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/interactive/prompt.h"
#include "host/script/call_report.h"
#include "host/registration.h"
#include "iotrace/trace_record.h"
#include "tests/host/script_test_support.h"

namespace orvane::testing {
namespace {

// The code passed is the sum of three bits: &h8000 (ERR), &h4000 (TIMO) and &h0100 (CMPL), 32768 +
// 16384 + 256 = 49408. The call line shows that argument in decimal and the ibsta line in hex,
// high bit first. Fail is declared without a result, so no "= value" follows the call, and it sets
// the count to 0.
TEST(CallReport, ShowsStatusInHexWithBitNamesAndTheErrorByName) {
  const ScriptOutcome outcome = runFakeScript("Dim b As New Bench\nb.Fail(&hC100, 6)\n", true);
  EXPECT_EQ(outcome.report,
            "Fail(49408, 6)\n"
            "    ibsta  &hC100  ERR TIMO CMPL\n"
            "    iberr  6  EABO\n"
            "    ibcntl 0\n");
}

TEST(CallReport, LeavesOutIberrWithoutErrAndNamesSharedCodesTogether) {
  // Echo sets &h0100, which has no ERR bit, so the report has no iberr line. The text is "*IDN?"
  // and the line end, 6 bytes, which gives both the result and ibcntl; the line end is shown as \n
  // so that the call stays on one line.
  const ScriptOutcome ok =
      runFakeScript("Dim b As New Bench\nDim n As Integer = b.Echo(\"*IDN?\" + EndOfLine)\n", true);
  EXPECT_EQ(ok.report, "Echo(\"*IDN?\\n\") = 6\n    ibsta  &h0100  CMPL\n    ibcntl 6\n");
  // Both WCFG_GPIB and ECFG_GPIB of the fake class are 24, so the code alone cannot tell which is
  // meant and the report has to give both.
  const ScriptOutcome shared = runFakeScript("Dim b As New Bench\nb.Fail(&h8000, 24)\n", true);
  EXPECT_NE(shared.report.find("    iberr  24  WCFG/ECFG\n"), std::string::npos) << shared.report;
}

TEST(CallReport, ShowsTextReadAsTextAndBinaryAsAHexDump) {
  // Two bytes of the fake answer are "#0", both printable, so they are quoted. The result 256 is
  // the status &h0100 in decimal.
  const ScriptOutcome text = runFakeScript("Dim b As New Bench\nDim rd As String\nCall b.ReadInto(rd, 2)\n", true);
  EXPECT_EQ(text.report, "ReadInto(rd, 2) = 256\n    ibsta  &h0100  CMPL\n    ibcntl 2\n    rd = 2 bytes \"#0\"\n");
  // Asking for 9 gets the whole answer of 6 bytes. It holds 00 and FF, so it is dumped in hex, and
  // the column of characters puts a dot for 00, FF and 0A.
  const ScriptOutcome binary = runFakeScript("Dim b As New Bench\nDim rd As String\nCall b.ReadInto(rd, 9)\n", true);
  EXPECT_NE(binary.report.find("    rd = 6 bytes\n      0000  23 30 00 FF 5A 0A"), std::string::npos) << binary.report;
  EXPECT_NE(binary.report.find("#0..Z."), std::string::npos) << binary.report;
  // ReadInto replaces the String that rd held; a count above zero here would mean that the old or
  // the new one was never released.
  EXPECT_EQ(binary.stringsAliveAfter, 0u);
}

// Text read is quoted as the driver's trace quotes what it received, so a quote or
// a backslash in it cannot end or bend the quoted text.
TEST(CallReport, QuotesTextReadAsTheTraceQuotesIt) {
  // The expected text comes from the trace's own quoteBytes, so the two ways of quoting cannot
  // drift apart unnoticed. The one-byte "x" is there for the singular "1 byte".
  for (const std::string& bytes : {std::string("say \"hi\"\r\n"), std::string("C:\\data\t1"), std::string("x")}) {
    std::string shown;
    script::appendData(shown, bytes, "      ");
    const std::string count = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte " : " bytes ");
    EXPECT_EQ(shown, count + iotrace::quoteBytes(iotrace::Bytes(bytes.begin(), bytes.end())));
  }
  // The loop would still pass if both sides quoted wrongly in the same way, so one result is also
  // written out in full.
  std::string shown;
  script::appendData(shown, "a\"b", "");
  EXPECT_EQ(shown, "3 bytes \"a\\\"b\"");
}

// Increment does not touch the status words, and those outlive a script. What they hold here
// depends on the calls made before, so only the two lines about n are looked for and not the whole
// report. The call line names the variable n, and its new value 2 stands on a line of its own.
TEST(CallReport, ShowsByRefIntegersAfterTheCall) {
  const ScriptOutcome outcome = runFakeScript("Dim b As New Bench\nDim n As Integer = 1\nb.Increment(n)\n", true);
  EXPECT_NE(outcome.report.find("Increment(n)\n"), std::string::npos) << outcome.report;
  EXPECT_NE(outcome.report.find("    n = 2\n"), std::string::npos) << outcome.report;
}

// Feeds input to the prompt as if typed and returns what was printed; the error text and the exit
// status come back through the pointers. The inner block destroys the interpreter before the
// return, so a caller that counts live Strings afterwards does not count those of the script's
// variables.
std::string prompt(const std::string& input, std::string* errors, int* status) {
  std::ostringstream out, err;
  {
    // Print and the prompt write to the same stream, so the returned text shows them in the order
    // they came. The input itself is not echoed into it.
    script::Interpreter interpreter(fakeClasses(), out);
    interpreter.setInteractive(true);
    std::istringstream in(input);
    *status = host::runPrompt(interpreter, in, out, err, "<stdin>");
  }
  *errors = err.str();
  return out.str();
}

TEST(Prompt, RunsLinesAndBlocksAndGoesOnAfterAnError) {
  std::string errors;
  int status = 0;
  // The block runs only once End If is read, so "two" follows two continuation prompts. A bare n
  // prints its value, and the last "orvane> " with its line end is the prompt that met the end of
  // input.
  const std::string out =
      prompt("Dim n As Integer = 2\nIf n = 2 Then\nPrint \"two\"\nEnd If\nPrint m\nn\n", &errors, &status);
  EXPECT_EQ(out, "orvane> orvane>    ...>    ...> two\norvane> orvane> 2\norvane> \n");
  EXPECT_EQ(errors, "<stdin>:5:7: unknown name 'm'\n");
  // The status stays 1 although the line after the faulty one ran well.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(host::HostRuntime::instance().liveStrings(), 0u);
}

// A line may declare a name again, as a pasted example does; the name then
// stands for the new variable.
TEST(Prompt, KeepsTheVariablesOfTheDimsThatRanAndLetsALineDeclareAgain) {
  std::string errors;
  int status = 0;
  const std::string out = prompt(
      "Dim a As Integer = 1\nDim b As Integer = Nope()\nDim b As Integer = a + 1\nPrint b\nDim a As String = \"x\"\n"
      "Print a\nDim c, c As Integer\n",
      &errors, &status);
  EXPECT_EQ(out, "orvane> orvane> orvane> orvane> 2\norvane> orvane> x\norvane> orvane> \n");
  EXPECT_EQ(errors, "<stdin>:2:20: unknown function 'Nope'\n<stdin>:7:8: 'c' is already declared\n");
}

// The variables of the lines before keep their types: a line that does
// not fit them is stopped before it runs.
TEST(Prompt, ChecksALineAgainstTheTypesOfTheLinesBefore) {
  std::string errors;
  int status = 0;
  // The block is checked as a whole before any of it runs, so "a" is not printed even though its
  // Print comes before the faulty assignment. Afterwards s is still empty and k is "x", which
  // makes the last length 1.
  const std::string out = prompt(
      "Dim s As String\nConst k = \"x\"\nIf True Then\nPrint \"a\"\ns = 5\nEnd If\nDim n As Integer = k\n"
      "Print Len(s + k)\n",
      &errors, &status);
  EXPECT_EQ(out, "orvane> orvane> orvane>    ...>    ...>    ...> orvane> orvane> 1\norvane> \n");
  EXPECT_EQ(errors, "<stdin>:5:5: s holds a String, not an Integer\n<stdin>:7:20: n holds an Integer, not a String\n");
  EXPECT_EQ(status, 1);
}

TEST(Prompt, ReportsABlockLeftOpenAtTheEndOfInput) {
  std::string errors;
  int status = 0;
  prompt("Print 1\nWhile 1\n", &errors, &status);
  EXPECT_EQ(errors, "<stdin>:2:1: this While is not closed: Wend is missing\n");
  EXPECT_EQ(status, 1);
}

TEST(Registration, ListsNameCountsAndEveryRow) {
  const std::string text = host::describeRegistration(fakeClasses().front());
  // rfind from position 0 can match only at the very start, so this is a test of the prefix.
  EXPECT_EQ(text.rfind("class Bench\n  4 properties\n    Name As String\n", 0), 0u) << text;
  // The first and last entries looked for sit at the ends of their tables. Add keeps the space
  // before its closing bracket, so a declaration is listed as it was written.
  for (const char* row :
       {"  6 methods\n    Echo(text as String) as Integer\n", "    Add(a as Integer, b as Integer ) as Integer\n",
        "  12 constants\n    ERR_GPIB = 32768\n", "    NEG_GPIB = -1\n"})
    EXPECT_NE(text.find(row), std::string::npos) << row;
  // Every row, not only the ends: 1 + 3 counts + 22 rows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
}

// The address only fills the handler's place: fakePluginMain has another signature, and the method
// must be refused before anything could call it.
const abi::MethodEntry kUnparsable[] = {
    {reinterpret_cast<abi::HandlerAddress>(&fakePluginMain), nullptr, "Broken(x as Double)"}};
// The values go by position as in kBench: kUnparsable and the 1 after it are the methods and their
// number, and the tables left out are null with a count of 0.
const abi::ClassDefinition kBrokenClass = {6,       "Broken", nullptr,     1, 0,       nullptr, nullptr,
                                           nullptr, 0,        kUnparsable, 1, nullptr, 0,       nullptr,
                                           0,       nullptr,  nullptr,     0, nullptr, 0};

// The resolver gives an address without a signature, so it has to be cast to the service's type
// before the call.
void ORVANE_HOST_CALL brokenPluginMain(abi::HostResolver resolver) {
  reinterpret_cast<abi::PluginRegisterClassService>(resolver("PluginRegisterClass"))(&kBrokenClass);
}
// Leaves the resolver unused, so nothing gets registered.
void ORVANE_HOST_CALL silentPluginMain(abi::HostResolver) {}

TEST(Registration, RefusesADeclarationItCannotParse) {
  std::string reason;
  EXPECT_FALSE(host::registerModule(&brokenPluginMain, &reason));
  // The reason must quote the declaration, so that a module with many methods shows which one is
  // at fault.
  EXPECT_NE(reason.find("\"Broken(x as Double)\""), std::string::npos) << reason;
}

// Nine parameters, a to i, one more than the limit of 8. All are plain Integers, so their number
// is the only ground for the refusal.
const abi::MethodEntry kTooWide[] = {{reinterpret_cast<abi::HandlerAddress>(&fakePluginMain), nullptr,
                                      "Wide(a as Integer, b as Integer, c as Integer, d as Integer, e as Integer, "
                                      "f as Integer, g as Integer, h as Integer, i as Integer)"}};
const abi::ClassDefinition kWideClass = {6, "Wide",  nullptr, 1,       0, nullptr, nullptr, nullptr, 0,       kTooWide,
                                         1, nullptr, 0,       nullptr, 0, nullptr, nullptr, 0,       nullptr, 0};

void ORVANE_HOST_CALL widePluginMain(abi::HostResolver resolver) {
  reinterpret_cast<abi::PluginRegisterClassService>(resolver("PluginRegisterClass"))(&kWideClass);
}

TEST(Registration, RefusesAMethodWithMoreParametersThanTheHostPasses) {
  std::string reason;
  EXPECT_FALSE(host::registerModule(&widePluginMain, &reason));
  EXPECT_NE(reason.find("more than 8 parameters"), std::string::npos) << reason;
}

// Other tests in the same process register Bench; such an earlier registration must not count as
// one made by this module.
TEST(Registration, SaysSoWhenNoClassIsRegistered) {
  std::string reason;
  EXPECT_FALSE(host::registerModule(&silentPluginMain, &reason));
  EXPECT_EQ(reason, "REALPluginMain registered no class");
}

}  // namespace
}  // namespace orvane::testing
