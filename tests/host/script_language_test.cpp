// The script language against a fake class: what scripts print, the errors
// they stop with, and that every host string is released at the end.
#include <gtest/gtest.h>

#include "host/script/builtins.h"
#include "tests/host/script_test_support.h"

namespace orvane::testing {
namespace {

// One row of a script that runs through. `name` becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique within its table. `source` and `output`
// are plain C strings that end at the first zero byte, so a row cannot spell out a NUL. The rows
// about binary bytes therefore make them inside the script with `ChrB(0)` or `b.ReadInto` and
// print their lengths and codes.
struct ScriptCase {
  const char* name;
  const char* source;
  const char* output;
};

// The fixture holds no state. It exists so that `GetParam()` gives the test its row and so that
// these rows form a suite apart from the ones that expect errors.
class ScriptRuns : public ::testing::TestWithParam<ScriptCase> {};

// Runs one row and makes all three checks with EXPECT, so a script that stops early shows its
// error and also the output it had reached by then.
TEST_P(ScriptRuns, PrintsWhatTheScriptComputes) {
  const ScriptOutcome outcome = runFakeScript(GetParam().source);
  // An empty error means that the script ended normally. A top-level `Exit` counts as a normal end
  // too: `Print 1`, `Exit`, `Print 2` leaves no error and prints only the 1.
  EXPECT_EQ(outcome.error, "");
  // The output is compared whole, line ends included. Print sets its items side by side with
  // nothing between them and ends the line once: `Print Len(e + e), e + "x" + e, "" + ""` with an
  // empty `e` gives `0x` and one newline. Rows that want a gap print a " " item of their own.
  EXPECT_EQ(outcome.output, GetParam().output);
  // Checked for every row, so it also covers the ways out that skip ordinary block ends, such as
  // `Exit For`, `Continue` and a `Return` from inside a loop.
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
}

// Expected values follow the language, not C++. In `-7 / 2 + 7 Mod 3 * 10` the `*` binds tighter
// than Mod, so it is -3.5 + (7 Mod 30) = 3.5, which the Integer `y` cuts to 3; C++ precedence
// would lead to 6. `2147483647 + 1` wraps to -2147483648. A For loop works out its end again on
// each pass: with `n = 5` changed to 2 inside the loop, only 1 and 2 are printed. Strings compare
// without case, except where StrComp is given mode 0.
const ScriptCase kScripts[] = {
    {"Arithmetic",
     "Print 2 + 3 * 4\nPrint (2 + 3) * 4\nPrint 7 \\ 2\nPrint -7 / 2\nPrint 7 Mod 3\nPrint &hFF + 1\nPrint &hFFFFFFFF\n"
     "Print 2147483647 + 1\nPrint -2147483648\n",
     "14\n20\n3\n-3.5\n1\n256\n-1\n-2147483648\n-2147483648\n"},
    {"LogicAndComparisons",
     "Print 1 < 2\nPrint 1 = 2\nPrint Not 0\nPrint 12 And 10\nPrint 12 Or 3\nPrint Not (1 < 2) Or (3 >= 3)\n"
     "Print \"abc\" < \"abd\"\nPrint \"a\" <> \"a\"\nPrint True, \" \", False\n",
     "True\nFalse\n-1\n8\n15\nTrue\nTrue\nFalse\nTrue False\n"},
    {"ArithmeticInAssignmentsAndConditions",
     "Dim x As Integer = 2147483647\nDim y As Integer\nx = x + 1\nPrint x\ny = -x\nPrint y\ny = -7 / 2 + 7 Mod 3 * 10\n"
     "Print y\ny = Not (x < 0) Or 12 And 10\nPrint y\ny = y + Len(\"abc\")\nPrint y\nIf y \\ 2 = 5 Then Print "
     "\"five\"\n"
     "While y > 9\n  y = y - 1\nWend\nPrint y\n",
     "-2147483648\n-2147483648\n3\n8\n11\nfive\n9\n"},
    {"JoiningEmptyStrings", "Dim e As String\nPrint Len(e + e), e + \"x\" + e, \"\" + \"\"\n", "0x\n"},
    {"StringLiteralsAndConcatenation",
     "Dim s As String = \"say \"\"hi\"\"\"\nPrint s + \"!\"\nPrint \"\"\nPrint Len(\"\")\n", "say \"hi\"!\n\n0\n"},
    {"StringBuiltins",
     "Dim s As String = \"Orvane,DMM,42\"\nPrint Left(s, 6)\nPrint Right(s, 2)\nPrint Mid(s, 8, 3)\nPrint Mid(s, 12)\n"
     "Print InStr(s, \",\")\nPrint InStr(8, s, \",\")\nPrint InStr(s, \"x\")\nPrint Len(s)\nPrint Left(s, 99)\n"
     "Print ReplaceAll(s, \",\", \"; \")\nPrint ReplaceAll(\"a\" + Chr(13) + Chr(10), EndOfLine, \"\") + \"|\"\n",
     "Orvane\n42\nDMM\n42\n7\n11\n0\n13\nOrvane,DMM,42\nOrvane; DMM; 42\na\r|\n"},
    {"NumberBuiltins",
     "Print Hex(255)\nPrint Hex(-1)\nPrint Str(-12) + \"!\"\nPrint Val(\" +1.5E+00\")\nPrint Val(\"&h1F\")\nPrint "
     "Val(\"x\")\n",
     "FF\nFFFFFFFF\n-12!\n1.5\n31\n0\n"},
    {"BytesPassUnchanged",
     "Dim s As String = ChrB(0) + Chr(255) + ChrB(65)\nPrint LenB(s)\nPrint AscB(s)\nPrint Asc(Mid(s, 2, 1))\n"
     "Print Right(s, 1)\nPrint Len(EndOfLine)\nPrint Asc(EndOfLine)\n",
     "3\n0\n255\nA\n1\n10\n"},
    {"IfElseIfElse",
     "Dim i As Integer\nFor i = 1 To 4\n  If i = 1 Then\n    Print \"one\"\n  ElseIf i = 2 Then\n    Print \"two\"\n"
     "  Else\n    Print \"many\"\n  End If\nNext\nIf i > 4 Then Print \"after\" Else Print \"never\"\n",
     "one\ntwo\nmany\nmany\nafter\n"},
    {"ForWithStepAndExit",
     "For i As Integer = 10 To 1 Step -3\n  Print i\nNext i\nFor j As Integer = 1 To 100\n  If j = 3 Then Exit For\n  "
     "Print j\nNext\n",
     "10\n7\n4\n1\n1\n2\n"},
    {"WhileWendAndExit",
     "Dim n As Integer = 0\nWhile n < 10\n  n = n + 1\n  If n = 4 Then Exit While\nWend\nPrint n\nWhile True\n  "
     "Exit\nWend\nPrint \"out\"\n",
     "4\nout\n"},
    {"BlockScopesEndWithTheirBlock",
     "For i As Integer = 1 To 3\n  Dim s As String = Str(i)\n  Print s\nNext\nDim s As String = \"top\"\nPrint s\n",
     "1\n2\n3\ntop\n"},
    {"InnerNameHidesTheOuterFromItsDimOn",
     "Dim x As Integer = 1\nIf True Then\n  Print x\n  Dim x As Integer = x + 5\n  Print x\nEnd If\nPrint x\n",
     "1\n6\n1\n"},
    {"EachPassOfALoopDeclaresAfresh",
     "For i As Integer = 1 To 2\n  Dim s As String\n  Dim n As Integer\n  Print Len(s), n\n  s = \"abc\"\n  n = "
     "7\nNext\n"
     "While True\n  Dim t As String\n  Print Len(t)\n  t = \"x\"\n  If Len(t) = 1 Then Exit While\nWend\n",
     "00\n00\n0\n"},
    {"SiblingBlocksDoNotShareVariables",
     "If True Then\n  Dim a As String = \"left\"\nEnd If\nIf True Then\n  Dim b As String\n  Dim c As Integer\n  Print "
     "Len(b), c\nEnd If\n",
     "00\n"},
    {"ALoopCounterOfItsOwnLeavesTheOuterAlone",
     "Dim i As Integer = 9\nFor i As Integer = 1 To 2\n  For j As Integer = i To 2\n    Print i, j\n  "
     "Next\nNext\nPrint i\n",
     "11\n12\n22\n9\n"},
    {"MethodsWithAndWithoutCall",
     "Dim b As New Bench\nDim n As Integer = b.Echo(\"hello\")\nPrint n\nCall b.Echo(\"x\")\nb.Echo \"abc\"\n"
     "Print b.ibcntl\nPrint b.Add(2, 3) * 2\n",
     "5\n3\n10\n"},
    {"ByRefInteger", "Dim b As New Bench\nDim n As Integer = 40\nb.Increment(n)\nCall b.Increment(n)\nPrint n\n",
     "42\n"},
    {"ByRefStringWithBinaryBytes",
     "Dim b As New Bench\nDim rd As String = \"old\"\nDim keep As String = rd\nCall b.ReadInto(rd, 100)\nPrint "
     "Len(rd)\n"
     "Print AscB(Mid(rd, 3, 1))\nPrint AscB(Mid(rd, 4, 1))\nPrint keep\nCall b.ReadInto(rd, 2)\nPrint rd\n",
     "6\n0\n255\nold\n#0\n"},
    {"MemoryBlocks",
     "Dim b As New Bench\nDim m As MemoryBlock = New MemoryBlock(6)\nm.UInt16Value(0) = 22\nm.UInt16Value(2) = &hFFFF\n"
     "m.Byte(4) = 300\nPrint m.Size\nPrint m.UInt16Value(0)\nPrint m.UInt16Value(2)\nPrint m.Byte(4)\nPrint m.Byte(1)\n"
     "m.StringValue(4, 2) = \"OK\"\nPrint m.StringValue(4, 2)\nPrint b.Fill(m, 65)\nPrint m.StringValue(0, 6)\n"
     "Dim e As New MemoryBlock(0)\nPrint e.Size\n",
     "6\n22\n65535\n44\n0\nOK\n6\nAAAAAA\n0\n"},
    {"MemoryBlockInt32", "Dim m As New MemoryBlock(4)\nm.Int32Value(0) = -2\nPrint m.Int32Value(0)\nPrint m.Byte(3)\n",
     "-2\n255\n"},
    {"PropertiesAndConstants",
     "Dim b As New Bench\nb.Fail(&hC100, 6)\nPrint b.ibsta\nPrint b.iberr\nPrint b.Name\nPrint Bench.T10s_GPIB\n"
     "Print b.UNL_GPIB\nPrint b.neg_gpib\nPrint (b.ibsta And b.ERR_GPIB) <> 0\n",
     "49408\n6\nbench\n13\n63\n-1\nTrue\n"},
    {"ObjectsAndNil",
     "Dim a As Bench\nPrint a = Nil\na = New Bench\nDim c As Bench = a\nPrint a = c\nDim m As MemoryBlock\nPrint m = "
     "Nil\n",
     "True\nTrue\nTrue\n"},
    {"DoublesAndPromotion",
     "Dim d As Double = 1.5\nPrint d * 2\nPrint 1e-3\nPrint -2.5E+02\nPrint 7 / 2\nPrint 7 \\ 2\nPrint 7.9 \\ 2\n"
     "Print 2 ^ 10\nPrint 10 ^ -2\nPrint 1 / 3\nPrint 123456789.0\nPrint 0.1 + 0.2 = 0.3\nPrint 3 < 3.5\n"
     "Dim n As Integer = 2.7\nPrint n\nn = -2.7\nPrint n\nDim s As Single = 1 / 3\nPrint s = 1 / 3\n",
     "3\n0.001\n-250\n3.5\n3\n3\n1024\n0.01\n0.3333333\n1.234568e+8\nFalse\nTrue\n2\n-2\nFalse\n"},
    {"BitOperatorsCutDoublesToIntegers",
     "Print Val(\"160\") And 128, \" \", 7.9 Or 0, \" \", (Val(\"+1\") And 1) <> 0\n", "128 7 True\n"},
    {"ValReadsDoubles",
     "Print Val(\"+1.234997E+00\")\nPrint Val(\"&h1F\")\nPrint Val(\"  -12.5V\")\nPrint Val(\".5\")\nPrint "
     "Val(\"1e\")\n"
     "Print Val(\"&b101\") + Val(\"&o17\")\nPrint CDbl(\"2.5\") + CDbl(1)\n",
     "1.234997\n31\n-12.5\n0.5\n1\n20\n3.5\n"},
    {"FormatWithALongPattern",
     "Dim p As String = \"0.\"\nFor i As Integer = 1 To 500\n  p = p + \"0\"\nNext\nDim s As String = Format(1.5, p)\n"
     "Print Len(s)\nPrint Left(s, 4) + Right(s, 2)\nPrint Len(Format(1e300, \"#\" + p))\n",
     "502\n1.5000\n802\n"},
    {"NumberFunctionsAndFormat",
     "Print Round(2.5), Round(-2.5), Floor(-1.5), Ceil(1.2), Abs(-3), Sqrt(16), Min(2, 1.5), Max(2, 1.5)\n"
     "Print Format(1234.5678, \"#,##0.000\")\nPrint Format(0.256, \"0.0%\")\nPrint Format(-3.14159, \"0.00\")\n"
     "Print Format(5, \"#.##\")\nPrint Format(7, \"000\")\nPrint Format(-2, \"0;(0)\")\nPrint Str(2.0) + \"|\" + "
     "Str(-0.5)\n",
     "3-3-22341.52\n1,234.568\n25.6%\n-3.14\n5\n007\n(2)\n2|-0.5\n"},
    {"Booleans",
     "Dim ok As Boolean = 3 > 2\nPrint ok\nPrint Not ok\nPrint ok And False, ok Or False, ok Xor True\n"
     "Dim old As Boolean = 1\nPrint old\nIf ok Then Print \"yes\"\nPrint Str(ok)\n",
     "True\nFalse\nFalseTrueFalse\nTrue\nyes\nTrue\n"},
    {"SubsAndFunctions",
     "Print Twice(21)\nShow \"a\", 2\nFunction Twice(n As Integer) As Integer\n  Return n * 2\nEnd Function\n"
     "Sub Show(label As String, count As Integer)\n  For i As Integer = 1 To count\n    Print label + Str(i)\n  "
     "Next\nEnd Sub\n",
     "42\na1\na2\n"},
    {"ByRefAndByVal",
     "Dim a As Integer = 1\nDim b As Integer = 1\nBump a, b\nPrint a, \" \", b\n"
     "Sub Bump(ByRef x As Integer, ByVal y As Integer)\n  x = x + 1\n  y = y + 1\nEnd Sub\n",
     "2 1\n"},
    {"RecursionAndLocals",
     "Print Factorial(10)\nPrint Fib(15)\nFunction Factorial(n As Integer) As Double\n  If n <= 1 Then Return 1\n"
     "  Dim rest As Double = Factorial(n - 1)\n  Return n * rest\nEnd Function\n"
     "Function Fib(n As Integer) As Integer\n  If n < 2 Then Return n\n  Return Fib(n - 1) + Fib(n - 2)\nEnd "
     "Function\n",
     "3628800\n610\n"},
    {"FunctionWithoutReturnAndExits",
     "Print Nothing() + 1\nPrint FirstOver(5)\nLater\nFunction Nothing() As Integer\nEnd Function\n"
     "Function FirstOver(limit As Integer) As Integer\n  For i As Integer = 1 To 100\n    If i * i > limit Then Return "
     "i\n  Next\n"
     "End Function\nSub Later()\n  Print \"in\"\n  Exit Sub\n  Print \"never\"\nEnd Sub\n",
     "1\n3\nin\n"},
    {"ByRefStringToAClassMethodInsideAFunction",
     "Print ReadSome(3)\nFunction ReadSome(count As Integer) As String\n  Dim b As New Bench\n  Dim rd As String\n"
     "  Call b.ReadInto(rd, count)\n  Return Str(Len(rd))\nEnd Function\n",
     "3\n"},
    {"ByRefStringPassedThroughToAClassMethod",
     "Dim rd As String\nFill rd\nPrint Len(rd)\nSub Fill(ByRef text As String)\n  Dim b As New Bench\n"
     "  Call b.ReadInto(text, 4)\nEnd Sub\n",
     "4\n"},
    {"Arrays",
     "Dim a(3) As Double\nPrint UBound(a)\na(0) = 1.5\na(3) = 2\nPrint a(0) + a(3)\na.Append(7)\nPrint UBound(a), \" "
     "\", a(4)\n"
     "a.Insert(0, 9)\nPrint a(0), \" \", a(1)\na.Remove(0)\nPrint a(0)\nRedim a(1)\nPrint UBound(a)\n"
     "Dim e() As String\nPrint UBound(e)\ne.Append(\"x\")\nDim same() As String = e\nsame.Append(\"y\")\nPrint Join(e, "
     "\",\")\n",
     "3\n3.5\n4 7\n9 1.5\n1.5\n1\n-1\nx,y\n"},
    {"ArraysAsParametersAndForEach",
     "Dim v() As Double\nFor i As Integer = 1 To 4\n  v.Append(i * 1.5)\nNext\nPrint Total(v)\n"
     "For Each x As Double In v\n  If x = 3 Then Continue\n  If x > 4.5 Then Exit For\n  Print x\nNext\n"
     "Dim parts() As String = Split(\"a b c\")\nFor Each p As String In parts\n  Print p\nNext\n"
     "Function Total(values() As Double) As Double\n  Dim sum As Double\n  For Each value As Double In values\n"
     "    sum = sum + value\n  Next\n  Return sum\nEnd Function\n",
     "15\n1.5\n4.5\na\nb\nc\n"},
    {"SelectCase",
     "For i As Integer = 0 To 7\n  Select Case i\n  Case 0\n    Print \"zero\"\n  Case 1, 2\n    Print \"small\"\n"
     "  Case 3 To 5\n    Print \"middle\"\n  Case Is > 6\n    Print \"big\"\n  Case Else\n    Print \"other\"\n  End "
     "Select\nNext\n"
     "Select Case 2.5\nCase Is < 2\n  Print \"low\"\nCase 2 To 3\n  Print \"in\"\nEnd Select\n"
     "Select Case \"dmm\"\nCase \"psu\"\n  Print \"supply\"\nCase \"dmm\", \"counter\"\n  Print \"meter\"\nEnd "
     "Select\n",
     "zero\nsmall\nsmall\nmiddle\nmiddle\nmiddle\nother\nbig\nin\nmeter\n"},
    {"DoLoops",
     "Dim n As Integer\nDo Until n >= 3\n  n = n + 1\nLoop\nPrint n\nDo While n < 6\n  n = n + 1\nLoop\nPrint n\n"
     "Do\n  n = n + 1\nLoop Until n >= 8\nPrint n\nDo\n  n = n - 1\n  If n = 5 Then Exit Do\nLoop While True\nPrint n\n"
     "Do\n  n = n + 1\n  If n < 10 Then Continue Do\n  Exit\nLoop\nPrint n\nDo Until True\n  Print \"never\"\nLoop\n",
     "3\n6\n8\n5\n10\n"},
    {"ConstantsAndContinue",
     "Const kLimit = 2.5\nConst kName As String = \"dmm\"\nPrint kLimit * 2, kName\nShowLimit\n"
     "For i As Integer = 1 To 4\n  If i Mod 2 = 0 Then Continue For\n  Print i\nNext\n"
     "Sub ShowLimit()\n  Const kUnit = \" V\"\n  Print Str(kLimit) + kUnit\nEnd Sub\n",
     "5dmm\n2.5 V\n1\n3\n"},
    {"StringFunctions",
     "Print \"[\" + Trim(\"  a b \") + \"][\" + LTrim(\" a \") + \"][\" + RTrim(\" a \") + \"]\"\n"
     "Print Uppercase(\"Volt\"), Lowercase(\"Volt\")\nPrint NthField(\"a,b,c\", \",\", 2), CountFields(\"a,b,c\", "
     "\",\")\n"
     "Print StrComp(\"a\", \"b\"), StrComp(\"B\", \"b\", 1)\nPrint Replace(\"a.b.c\", \".\", \"-\")\nPrint "
     "InStr(\"abc\", \"c\")\n"
     "Print Mid(\"abcdef\", 2, 3)\nPrint UBound(Split(\"\", \",\")), CountFields(\"\", \",\")\n",
     "[a b][a ][ a]\nVOLTvolt\nb3\n-10\na-b.c\n3\nbcd\n-10\n"},
    {"Timing", "Dim t As Double = Microseconds\nDim k As Integer = Ticks\nPrint Microseconds >= t, Ticks >= k\n",
     "TrueTrue\n"},
    {"ExitEndsTheScript", "Print 1\nExit\nPrint 2\n", "1\n"},
    {"CommentsAndContinuation",
     "' a comment\n// another\nRem a third\nDim x As Integer = 1 + _\n  2 ' the sum\nPrint x // done\n", "3\n"},
    {"ByteOrderMarkAndCarriageReturns", "\xEF\xBB\xBFPrint 1\r\nPrint 2\r\n", "1\n2\n"},
    {"CallsAmongTheArguments",
     "Dim n As Integer = 1\nPrint Join3(\"a\", Join3(\"b\", \"c\", Twice(\"d\")), Twice(\"e\")), \" \", Add(Bump(n), "
     "n)\n"
     "Function Join3(a As String, b As String, c As String) As String\n  Return a + b + c\nEnd Function\n"
     "Function Twice(s As String) As String\n  Dim t As String = s + s\n  Return t\nEnd Function\n"
     "Function Bump(ByRef k As Integer) As Integer\n  k = k + 10\n  Return k\nEnd Function\n"
     "Function Add(a As Integer, b As Integer) As Integer\n  Return a + b\nEnd Function\n",
     "abcddee 22\n"},
    {"ConversionsTheTypeChecksLetThrough",
     "Dim n As Integer = 2.7\nDim d As Double = n\nDim v As Single = d / 3\nDim ok As Boolean = n\n"
     "Dim m As MemoryBlock = Nil\nDim b As Bench = Nil\nIf n Then Print \"n\"\n"
     "Print n, \" \", d, \" \", v, \" \", ok, \" \", m = Nil, \" \", b = Nil, \" \", ok And 1\n"
     "Print Str(True), CStr(\"s\"), CDbl(\"1.5\") + n, Val(\"&h1F\") \\ 2, Half(n)\n"
     "Function Half(x As Double) As Single\n  Return x / 2\nEnd Function\n",
     "n\n2 2 0.6666667 True True True 1\nTrues3.5151\n"},
    {"CaseDoesNotMatter", "DIM x as INTEGER = 5\nprint X\nif x = 5 then print \"five\"\n", "5\nfive\n"},
    {"StringsCompareWithoutCaseAsTheIdeDoes",
     "Print \"abc\" = \"ABC\", \" \", \"a\" < \"B\", \" \", \"Abc\" <> \"aBC\", \" \", \"b\" >= \"A\"\n"
     "Print StrComp(\"abc\", \"ABC\", 0), \" \", StrComp(\"abc\", \"ABC\", 1), \" \", StrComp(\"B\", \"a\", 0), \" \", "
     "StrComp(\"B\", \"a\", 1)\n"
     "Print InStr(\"Hello\", \"LL\"), \" \", InStr(4, \"abcABC\", \"b\")\n"
     "Select Case \"YES\"\nCase \"no\"\n  Print \"no\"\nCase \"yes\"\n  Print \"yes\"\nEnd Select\n"
     "Select Case \"m\"\nCase \"A\" To \"Z\"\n  Print \"letter\"\nEnd Select\n",
     "True True False True\n1 0 -1 1\n3 5\nyes\nletter\n"},
    {"ForCountsWithAnyNumber",
     "For v As Double = 0 To 1 Step 0.25\n  Print v\nNext\nFor s As Single = 0.3 To 0.5 Step 0.1\n  Print s\nNext\n"
     "Dim d As Double\nFor d = 2 To 1 Step -0.5\nNext\nPrint d\n",
     "0\n0.25\n0.5\n0.75\n1\n0.3\n0.4\n0.5\n0.5\n"},
    {"DownToCountsDownByTheStepsSize",
     "For i As Integer = 3 DownTo 1\n  Print i\nNext\nFor i As Integer = 10 DownTo 1 Step 3\n  Print i\nNext\n"
     "For i As Integer = 4 DownTo 1 Step -2\n  Print i\nNext\nFor v As Double = 1 DownTo 0 Step 0.5\n  Print v\nNext\n"
     "For i As Integer = 1 DownTo 2\n  Print \"never\"\nNext\n",
     "3\n2\n1\n10\n7\n4\n1\n4\n2\n1\n0.5\n0\n"},
    {"ForWorksOutItsEndAtEveryPass",
     "Dim n As Integer = 5\nFor i As Integer = 1 To n\n  n = 2\n  Print i\nNext\n"
     "Dim top As Double = 3\nFor v As Double = 1 To top\n  top = top + 1\n  If v > 5 Then Exit For\nNext\nPrint top\n",
     "1\n2\n9\n"},
    {"MathBuiltins",
     "Print Sin(0), \" \", Cos(0), \" \", Tan(0), \" \", Atan(1) * 4, \" \", Atan2(1, -1)\n"
     "Print Pow(2, 10), \" \", Pow(4, 0.5), \" \", Exp(1), \" \", Log(Exp(2))\n"
     "Print Sign(-3.5), \" \", Sign(0), \" \", Sign(7), \" \", Int(2.5), \" \", Int(-2.5)\n"
     "Print Oct(8), \" \", Oct(-1), \" \", Bin(5), \" \", Bin(0), \" \", Len(Bin(-1))\n"
     "Dim r As Double = Rnd\nIf r >= 0 And r < 1 And Rnd <> r Then Print \"rnd\"\n",
     "0 1 0 3.141593 2.356194\n1024 2 2.718282 2\n-1 0 1 2 -3\n10 37777777777 101 0 32\nrnd\n"},
};

// Makes each row a test of its own, so one failing script does not hide the others and can be run
// alone by its name, as in `Language/ScriptRuns.PrintsWhatTheScriptComputes/Arithmetic`. The
// lambda takes the last part from the row; without it the tests would only be numbered, and the
// numbers would shift when a row is inserted. GoogleTest refuses duplicate names when it registers
// the tests.
INSTANTIATE_TEST_SUITE_P(Language, ScriptRuns, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of a script that is expected to stop, shared by three suites: BadScripts, TypeMismatches
// and LimitedScripts. `error` is the complete message in the form `t.rbs:line:column: reason`,
// with line and column counted from 1. For `Print 1` followed by `Print y + 1` it begins
// `t.rbs:2:7`, the place of the `y`. In the limits table an empty `error` means that the script
// must run to its end.
struct BadScript {
  const char* name;
  const char* source;
  const char* error;
};

// Suite for faults of every stage: lines that cannot be read, names and types that do not fit, and
// values that fail only while the script runs, such as a zero divisor held in a variable.
class BadScripts : public ::testing::TestWithParam<BadScript> {};

// Checks the message and the released strings but not the output. The table mixes faults found
// before the run with faults found during it, so how much a script has printed when it stops
// differs from row to row; TypeMismatches checks that point for the faults found beforehand.
TEST_P(BadScripts, StopWithPositionAndReason) {
  const ScriptOutcome outcome = runFakeScript(GetParam().source);
  // `error` carries only the first fault. Any others found before the run are put in
  // `furtherErrors`, which this test does not look at, so a row with more than one fault would
  // pass unnoticed. The whole text is compared, which means that a reworded message or a moved
  // column has to be changed in the table as well.
  EXPECT_EQ(outcome.error, GetParam().error);
  // Stopping in the middle of a statement leaves by another path than a normal end, and the
  // strings held by variables and half-finished expressions have to be released on that path too.
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
}

// A fault at the end of a line is placed one column past its last character: `Dim x As Integer =
// (1 + 2` has 25 characters and is reported at column 26. Bounds are tried just outside what is
// allowed. `Dim a(2)` has elements 0 to 2, so `a(3)` is the first one refused, and a two-byte read
// at offset 3 of a four-byte block would need offsets 3 and 4. The long row of brackets is refused
// at column 73, which is the 67th bracket after the six characters of `Print `.
const BadScript kBadScripts[] = {
    {"UnclosedParenthesis", "Dim x As Integer = (1 + 2\n", "t.rbs:1:26: expected ')', found the end of the line"},
    {"MissingThen", "If 1 Print 2\n", "t.rbs:1:6: expected Then, found 'Print'"},
    {"UnclosedIf", "Print 0\nIf 1 Then\n  Print 1\n", "t.rbs:2:1: this If is not closed: End If is missing"},
    {"NextWithoutFor", "Next\n", "t.rbs:1:1: 'Next' without a matching statement before it"},
    {"NextOfAnotherVariable", "For i As Integer = 1 To 2\nNext j\n", "t.rbs:2:6: Next j does not match For i"},
    {"UnclosedString", "Print \"abc\n", "t.rbs:1:7: the string is not closed: a \" is missing"},
    {"StrayCharacter", "Print 1 $ 2\n", "t.rbs:1:9: unexpected character '$'"},
    {"TwoDecimalPoints", "Print 1.5.2\n", "t.rbs:1:10: malformed number '1.5.'"},
    {"NumberTooLarge", "Print 4294967296\n", "t.rbs:1:7: the number 4294967296... is too large for an Integer"},
    {"ExitForOutsideFor", "Exit For\n", "t.rbs:1:1: Exit For outside such a loop"},
    {"UnknownName", "Print 1\nPrint y + 1\n", "t.rbs:2:7: unknown name 'y'"},
    {"AssignUndeclared", "x = 1\n", "t.rbs:1:1: unknown name 'x': declare it with Dim first"},
    {"UnknownType", "Dim x As Decimal\n", "t.rbs:1:1: unknown type 'Decimal'"},
    {"AlreadyDeclared", "Dim x As Integer\nDim X As String\n", "t.rbs:2:5: 'X' is already declared"},
    {"AlreadyDeclaredInOneDim", "If True Then\n  Dim a, A As Integer\nEnd If\n", "t.rbs:2:10: 'A' is already declared"},
    {"UsedBeforeItsDim", "If True Then\n  y = 1\n  Dim y As Integer\nEnd If\n",
     "t.rbs:2:3: unknown name 'y': declare it with Dim first"},
    {"UsedAfterItsBlock", "While True\n  Dim z As Integer\n  Exit While\nWend\nPrint z\n",
     "t.rbs:5:7: unknown name 'z'"},
    {"VariableCalledAsAFunction", "Dim f As Integer\nPrint f(1)\n", "t.rbs:2:7: 'f' is a variable, not a function"},
    {"UnknownMethod", "Dim b As New Bench\nb.Nope(1)\n", "t.rbs:2:3: Bench has no method, property or constant 'Nope'"},
    {"UnknownFunction", "Print Sqr(4)\n", "t.rbs:1:7: unknown function 'Sqr'"},
    {"TooFewArguments", "Dim b As New Bench\nPrint b.Add(1)\n",
     "t.rbs:2:9: Add takes 2 arguments, not 1: Add(a as Integer, b as Integer ) as Integer"},
    {"WrongArgumentType", "Dim b As New Bench\nb.Echo(5)\n",
     "t.rbs:2:8: argument 1 (text) of Echo must be a String, not an Integer"},
    {"ByRefGivenAValue", "Dim b As New Bench\nb.Increment(5)\n",
     "t.rbs:2:13: argument 1 (n) of Increment is BYREF: give an Integer variable, not a value"},
    {"ByRefStringGivenAnExpression", "Dim b As New Bench\nDim s As String\nCall b.ReadInto(s + \"\", 3)\n",
     "t.rbs:3:19: argument 1 (rd) of ReadInto is BYREF: give a String variable, not a value"},
    {"ByRefOfTheWrongType", "Dim b As New Bench\nDim s As String\nb.Increment(s)\n",
     "t.rbs:3:13: argument 1 (n) of Increment is BYREF Integer, but s holds a String"},
    {"NoResultUsedAsValue", "Dim b As New Bench\nDim n As Integer\nn = b.Increment(n)\n",
     "t.rbs:3:7: Increment returns nothing, so it cannot be used as a value; call it as a statement"},
    {"ReadOnlyProperty", "Dim b As New Bench\nb.ibsta = 1\n", "t.rbs:2:3: ibsta is read-only"},
    {"AssignmentTypeMismatch", "Dim s As String = 5\n", "t.rbs:1:19: s holds a String, not an Integer"},
    {"AddStringAndInteger", "Print \"n=\" + 5\n",
     "t.rbs:1:12: '+' cannot combine a String and an Integer: use Str() to turn a number into text"},
    {"DivisionByZeroInAnAssignment", "Dim z As Integer\nDim y As Integer\ny = 1 Mod z\n",
     "t.rbs:3:11: division by zero"},
    {"StringAddedInAnIntegerAssignment", "Dim n As Integer\nn = n + \"1\"\n",
     "t.rbs:2:7: '+' cannot combine an Integer and a String: use Str() to turn a number into text"},
    {"DivisionByZero", "Dim z As Integer\nPrint 1 \\ z\n", "t.rbs:2:11: division by zero"},
    {"ChrOutOfRange", "Print Chr(300)\n", "t.rbs:1:11: Chr takes a byte value from 0 to 255, not 300"},
    {"MidFromZero", "Print Mid(\"abc\", 0)\n", "t.rbs:1:18: Mid counts from 1: the start 0 is before the first byte"},
    {"MemoryBlockReadOutOfRange", "Dim m As New MemoryBlock(4)\nPrint m.UInt16Value(3)\n",
     "t.rbs:2:21: MemoryBlock offset 3 is out of range: UInt16Value needs 2 bytes there and the block has 4"},
    {"MemoryBlockWriteOutOfRange", "Dim m As New MemoryBlock(4)\nm.Byte(-1) = 0\n",
     "t.rbs:2:8: MemoryBlock offset -1 is out of range: Byte needs 1 byte there and the block has 4"},
    {"StringValueBeyondTheEnd", "Dim m As New MemoryBlock(4)\nPrint m.StringValue(2, 3)\n",
     "t.rbs:2:21: MemoryBlock offset 2 is out of range: StringValue needs 3 bytes there and the block has 4"},
    {"StringValueOfAnotherLength", "Dim m As New MemoryBlock(4)\nm.StringValue(0, 2) = \"abc\"\n",
     "t.rbs:2:18: StringValue of 2 bytes is given 3"},
    {"UndeclaredInAFunction", "Print F(1)\nFunction F(n As Integer) As Integer\n  Return m\nEnd Function\n",
     "t.rbs:3:10: unknown name 'm'"},
    {"TopLevelVariableNotSeenInASub", "Dim x As Integer\nS\nSub S()\n  x = 1\nEnd Sub\n",
     "t.rbs:4:3: unknown name 'x': declare it with Dim first"},
    {"WrongArgumentCountFound", "Print 1\nShow 1, 2\nSub Show(n As Integer)\nEnd Sub\n",
     "t.rbs:2:1: Show takes 1 argument, not 2"},
    {"BuiltinArgumentCountFound", "Print 1\nPrint Len(\"a\", \"b\")\n", "t.rbs:2:7: Len takes 1 argument, not 2"},
    {"SubUsedAsAValue", "Print S()\nSub S()\nEnd Sub\n",
     "t.rbs:1:7: S is a Sub and gives no value; call it as a statement, or make it a Function"},
    {"ReturnOutsideAFunction", "Print 1\nReturn 2\n", "t.rbs:2:1: Return outside a Sub or Function"},
    {"ReturnWithoutValue", "Function F() As Integer\n  Return\nEnd Function\n",
     "t.rbs:2:3: Return in a Function needs a value"},
    {"ByRefGivenAnExpression", "Dim n As Integer\nBump n + 1\nSub Bump(ByRef x As Integer)\nEnd Sub\n",
     "t.rbs:2:8: x of Bump is ByRef: give a variable, not a value"},
    {"ByRefOfAnotherType", "Dim d As Double\nBump d\nSub Bump(ByRef x As Integer)\nEnd Sub\n",
     "t.rbs:2:6: x of Bump is ByRef Integer, but d holds a Double"},
    {"ConstantAssigned", "Const k = 1\nk = 2\n", "t.rbs:2:1: 'k' is a constant and cannot be assigned"},
    {"ParameterOfUnknownType", "Sub S(x As Volts)\nEnd Sub\n", "t.rbs:1:7: unknown type 'Volts'"},
    {"ExitSubOutsideASub", "Exit Sub\n", "t.rbs:1:1: Exit Sub outside a Sub"},
    {"SubInsideABlock", "If True Then\n  Sub S()\n  End Sub\nEnd If\n",
     "t.rbs:2:3: a Sub is defined at the top level of the script, not inside a block"},
    {"UnclosedFunction", "Function F() As Integer\n  Return 1\n",
     "t.rbs:1:1: this Function is not closed: End Function is missing"},
    {"UnclosedSelect", "Select Case 1\nCase 1\n", "t.rbs:1:1: this Select is not closed: End Select is missing"},
    {"ArrayIndexOutOfRange", "Dim a(2) As Integer\na(3) = 1\n",
     "t.rbs:2:3: array index 3 is out of range: a has elements 0 to 2"},
    {"EmptyArrayRead", "Dim a() As Double\nPrint a(0)\n", "t.rbs:2:9: array index 0 is out of range: a is empty"},
    {"ArrayElementOfAnotherType", "Dim a(1) As Double\na(0) = \"x\"\n",
     "t.rbs:2:8: an element of a holds a Double, not a String"},
    {"DoubleDivisionByZero", "Dim z As Double\nPrint 1.5 / z\n", "t.rbs:2:13: division by zero"},
    {"ConversionOverflow", "Dim n As Integer\nn = 3e9\n", "t.rbs:2:5: overflow: 3e+9 does not fit in an Integer"},
    {"EndlessRecursion", "Print F(1)\nFunction F(n As Integer) As Integer\n  Return F(n + 1)\nEnd Function\n",
     "t.rbs:3:10: more than 400 calls deep: does F call itself without end?"},
    {"ArrayPassedForADouble",
     "Dim a(1) As Double\nPrint Half(a)\nFunction Half(x As Double) As Double\n  Return x / 2\nEnd Function\n",
     "t.rbs:2:12: x of Half holds a Double, not an array of Double"},
    {"NilObject", "Dim b As Bench\nb.Echo(\"x\")\n",
     "t.rbs:2:1: the object is Nil: it was never given a value with New"},
    {"NegativeMemoryBlock", "Dim m As New MemoryBlock(-1)\n", "t.rbs:1:26: a MemoryBlock of -1 bytes cannot be made"},
    {"ValueAsStatement", "Dim x As Integer\nx\n",
     "t.rbs:2:1: this is a value, not a statement: use it in an assignment or Print it"},
    {"NestedTooDeeply",
     "Print ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1\n",
     "t.rbs:1:73: nested too deeply"},
    {"StringCondition", "If \"yes\" Then Print 1\n", "t.rbs:1:4: a condition must be a Boolean, not a String"},
    {"ErrorAfterStringsWereMade",
     "Dim b As New Bench\nDim rd As String\nb.ReadInto(rd, 6)\nFor i As Integer = 1 To 2\n  Dim t As String = rd + rd\n"
     "  Print t + 1\nNext\n",
     "t.rbs:6:11: '+' cannot combine a String and an Integer: use Str() to turn a number into text"},
};

// The names have to be unique within this table only. Several, such as UnknownMethod and
// StringCondition, appear again in the table of type mismatches, where the other suite name keeps
// the tests apart.
INSTANTIATE_TEST_SUITE_P(Language, BadScripts, ::testing::ValuesIn(kBadScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// What does not fit is found before the script runs: each script prints
// first, and nothing is printed.
class TypeMismatches : public ::testing::TestWithParam<BadScript> {};

// Proves the time of the check as well as its message: were a fault noticed only on reaching its
// line, the output would already hold `ran`.
TEST_P(TypeMismatches, AreFoundBeforeTheScriptRuns) {
  // The line put in front moves every row down by one, so the positions in the table are one line
  // larger than the row's own source suggests. `Dim s As String = 5` is reported at 1:19 among the
  // bad scripts and at 2:19 here.
  const ScriptOutcome outcome = runFakeScript(std::string("Print \"ran\"\n") + GetParam().source);
  EXPECT_EQ(outcome.error, GetParam().error);
  // This is the check that tells a fault found beforehand from one found while running; the error
  // text alone would be the same for both.
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
}

// Line numbers in the errors count the `Print "ran"` line that the test puts first. The rows mark
// the far side of what the row ConversionsTheTypeChecksLetThrough accepts, and the rules are not
// symmetric. A Boolean may be given an Integer but not a Double, and an Integer may be given a
// Double but not a Boolean. A condition may be an Integer but not a Double. A function body is
// checked even when nothing calls it, as InsideAFunctionNeverCalled shows.
const BadScript kTypeMismatches[] = {
    // Values given to variables and elements.
    {"StringGivenAnInteger", "Dim s As String = 5\n", "t.rbs:2:19: s holds a String, not an Integer"},
    {"IntegerGivenAString", "Dim n As Integer = \"5\"\n", "t.rbs:2:20: n holds an Integer, not a String"},
    {"IntegerGivenABoolean", "Dim n As Integer = True\n", "t.rbs:2:20: n holds an Integer, not a Boolean"},
    {"BooleanGivenADouble", "Dim ok As Boolean = 1.5\n", "t.rbs:2:21: ok holds a Boolean, not a Double"},
    {"SingleGivenAString", "Dim v As Single\nv = \"1.5\"\n", "t.rbs:3:5: v holds a Single, not a String"},
    {"MemoryBlockGivenAnObject", "Dim m As MemoryBlock = New Bench\n",
     "t.rbs:2:28: m holds a MemoryBlock, not a Bench"},
    {"ConstantOfItsValuesType", "Const kName = \"dmm\"\nDim n As Integer = kName\n",
     "t.rbs:3:20: n holds an Integer, not a String"},
    {"ArrayOfAnotherElement", "Dim a() As Integer = Split(\"a b\")\n",
     "t.rbs:2:22: a holds an array of Integer, not an array of String"},
    {"ElementGivenAString", "Dim a(1) As Double\na(0) = \"x\"\n",
     "t.rbs:3:8: an element of a holds a Double, not a String"},
    {"AppendOfAnotherType", "Dim names() As String\nnames.Append(1)\n",
     "t.rbs:3:14: an element of names holds a String, not an Integer"},
    {"ForEachOfAnotherType", "Dim a() As String = Split(\"a b\")\nFor Each n As Integer In a\nNext\n",
     "t.rbs:3:26: n holds an Integer, not a String"},
    {"MemoryBlockByteGivenAString", "Dim m As New MemoryBlock(2)\nm.Byte(0) = \"x\"\n",
     "t.rbs:3:3: Byte takes an Integer, not a String"},
    // Arguments of Subs, Functions and class methods.
    {"SubArgument", "Show \"x\"\nSub Show(n As Integer)\nEnd Sub\n",
     "t.rbs:2:6: n of Show holds an Integer, not a String"},
    {"FunctionArgumentInAnExpression",
     "Print Twice(True)\nFunction Twice(x As Double) As Double\n  Return x * 2\nEnd Function\n",
     "t.rbs:2:13: x of Twice holds a Double, not a Boolean"},
    {"MethodArgument", "Dim b As New Bench\nPrint b.Echo(5)\n",
     "t.rbs:3:14: argument 1 (text) of Echo must be a String, not an Integer"},
    {"MethodMemoryBlockArgument", "Dim b As New Bench\nCall b.Fill(\"x\", 1)\n",
     "t.rbs:3:13: argument 1 (block) of Fill must be a MemoryBlock, not a String"},
    {"MethodArgumentOfAnotherClass", "Dim b As New Bench\nCall b.Echo(b)\n",
     "t.rbs:3:13: argument 1 (text) of Echo must be a String, not a Bench"},
    {"MethodArgumentUndeclared", "Dim b As New Bench\nCall b.Echo(answr)\n", "t.rbs:3:13: unknown name 'answr'"},
    {"MethodByRefUndeclared", "Dim b As New Bench\nCall b.ReadInto(answr, 3)\n",
     "t.rbs:3:17: unknown name 'answr': argument 1 (rd) of ReadInto is BYREF and needs a declared String variable"},
    {"MethodByRefOfAnotherType", "Dim b As New Bench\nDim d As Double\nb.Increment(d)\n",
     "t.rbs:4:13: argument 1 (n) of Increment is BYREF Integer, but d holds a Double"},
    {"MethodByRefConstant", "Const k = 1\nDim b As New Bench\nb.Increment(k)\n",
     "t.rbs:4:13: k is a constant and cannot be passed ByRef"},
    {"MethodArgumentCount", "Dim b As New Bench\nPrint b.Add(1)\n",
     "t.rbs:3:9: Add takes 2 arguments, not 1: Add(a as Integer, b as Integer ) as Integer"},
    {"MethodWithoutResultAsAValue", "Dim b As New Bench\nDim n As Integer = b.Increment(n)\n",
     "t.rbs:3:22: Increment returns nothing, so it cannot be used as a value; call it as a statement"},
    {"BuiltinGivenANumber", "Print Len(5)\n", "t.rbs:2:11: argument 1 of Len must be a String, not an Integer"},
    {"BuiltinGivenAStringCount", "Print Mid(\"abc\", \"2\")\n",
     "t.rbs:2:18: argument 2 of Mid must be an Integer, not a String"},
    {"BuiltinWithoutItsFirstArgument", "Print InStr(\"abc\", 2)\n",
     "t.rbs:2:20: argument 2 of InStr must be a String, not an Integer"},
    {"JoinOfIntegers", "Dim a(1) As Integer\nPrint Join(a)\n",
     "t.rbs:3:12: argument 1 of Join must be an array of String, not an array of Integer"},
    {"StrOfAString", "Print Str(\"x\")\n", "t.rbs:2:11: argument 1 of Str must be a number or a Boolean, not a String"},
    {"SqrtOfABoolean", "Print Sqrt(True)\n", "t.rbs:2:12: argument 1 of Sqrt must be a number, not a Boolean"},
    // Results of Functions.
    {"ReturnOfAnotherType", "Function Name() As String\n  Return 5\nEnd Function\n",
     "t.rbs:3:10: the result of Name holds a String, not an Integer"},
    {"ReturnOfAnArray", "Function Total() As Double\n  Dim a(2) As Double\n  Return a\nEnd Function\n",
     "t.rbs:4:10: the result of Total holds a Double, not an array of Double"},
    // Operators.
    {"StringMinusInteger", "Print \"a\" - 1\n", "t.rbs:2:11: '-' cannot combine a String and an Integer"},
    {"StringPlusDouble", "Dim d As Double\nPrint \"d=\" + d\n",
     "t.rbs:3:12: '+' cannot combine a String and a Double: use Str() to turn a number into text"},
    {"BooleanPlusInteger", "Print True + 1\n", "t.rbs:2:12: '+' cannot combine a Boolean and an Integer"},
    {"StringComparedWithANumber", "If \"1\" = 1 Then Print 1\n",
     "t.rbs:2:8: '=' cannot combine a String and an Integer"},
    {"MemoryBlockOrdered", "Dim m As New MemoryBlock(1)\nPrint m < Nil\n",
     "t.rbs:3:9: '<' cannot combine a MemoryBlock and Nil"},
    {"NotOnAString", "Print Not \"x\"\n",
     "t.rbs:2:11: the operand of Not must be a Boolean or an Integer, not a String"},
    {"NegatedBoolean", "Print -True\n", "t.rbs:2:8: the operand of - must be a number, not a Boolean"},
    {"InsideAFunctionNeverCalled", "Function F(s As String) As Integer\n  Return Len(s) * s\nEnd Function\n",
     "t.rbs:3:17: '*' cannot combine an Integer and a String"},
    // Conditions, bounds, cases.
    {"StringCondition", "If \"yes\" Then Print 1\n", "t.rbs:2:4: a condition must be a Boolean, not a String"},
    {"DoubleCondition", "While 0.5\nWend\n", "t.rbs:2:7: a condition must be a Boolean, not a Double"},
    {"ConditionAtTheBottom", "Do\nLoop Until \"x\"\n", "t.rbs:3:12: a condition must be a Boolean, not a String"},
    {"ForBoundOfAString", "For i As Integer = 1 To \"9\"\nNext\n",
     "t.rbs:2:25: the end of a For loop must be a number, not a String"},
    {"ForCounterOfAString", "Dim s As String\nFor s = 1 To 2\nNext\n",
     "t.rbs:3:1: the loop variable s must be an Integer, a Single or a Double"},
    {"ForFractionalStepOfAnIntegerCounter", "For i As Integer = 0 To 5 Step 0.5\nNext\n",
     "t.rbs:2:32: the Step of a For loop over the Integer i must be a whole number: declare i As Double to count in "
     "fractions"},
    {"ForEachOfAString", "Dim s As String\nFor Each x As String In s\nNext\n",
     "t.rbs:3:25: For Each goes through an array, not a String"},
    {"CaseOfAnotherType", "Dim n As Integer\nSelect Case n\nCase 1, \"two\"\nEnd Select\n",
     "t.rbs:4:9: Case cannot compare an Integer with a String"},
    {"ArrayIndexOfAString", "Dim a(2) As Integer\nPrint a(\"1\")\n",
     "t.rbs:3:9: an array index must be an Integer, not a String"},
    {"ArraySizeOfABoolean", "Dim a(True) As Integer\n",
     "t.rbs:2:7: the size of an array must be an Integer, not a Boolean"},
    {"PrintAMemoryBlock", "Dim m As New MemoryBlock(2)\nPrint m\n",
     "t.rbs:3:7: Print shows numbers, Booleans and Strings, not a MemoryBlock"},
    // Members a type does not have.
    {"UnknownMethod", "Dim b As New Bench\nb.Nope(1)\n", "t.rbs:3:3: Bench has no method, property or constant 'Nope'"},
    {"IntegerHasNoMembers", "Dim n As Integer\nPrint n.Size\n", "t.rbs:3:9: an Integer has no member 'Size'"},
    {"UnknownMemoryBlockMember", "Dim m As New MemoryBlock(2)\nPrint m.Word(0)\n",
     "t.rbs:3:9: a MemoryBlock has no member 'Word'"},
    {"PropertyGivenArguments", "Dim b As New Bench\nPrint b.ibsta(1)\n",
     "t.rbs:3:9: ibsta is a property and takes no arguments"},
    {"ReadOnlyProperty", "Dim b As New Bench\nb.ibsta = 1\n", "t.rbs:3:3: ibsta is read-only"},
    {"MethodThroughTheClass", "Print Bench.Echo(\"x\")\n",
     "t.rbs:2:13: Echo needs an instance: Dim g As New Bench, then g.Echo"},
    {"ArrayMemberAsAValue", "Dim a() As Integer\nPrint a.Append(1)\n",
     "t.rbs:3:9: Append, Insert and Remove of an array are statements, and give no value"},
    {"RedimOfAnInteger", "Dim n As Integer\nRedim n(3)\n", "t.rbs:3:7: n is not an array"},
};

// These tests are registered under `Language/TypeMismatches`, so the plain TEST below, which uses
// the bare suite name, does not collide with them.
INSTANTIATE_TEST_SUITE_P(Language, TypeMismatches, ::testing::ValuesIn(kTypeMismatches),
                         [](const auto& info) { return std::string(info.param.name); });

// A Const made of others takes its type once: forty, each of the one before
// twice, are checked at once.
TEST(TypeMismatches, ConstantsMadeOfConstantsAreTypedOnce) {
  std::string source = "Print \"ran\"\nConst k0 = 1\n";
  // Each constant names the one before it twice. If every mention worked out the type afresh,
  // `k40` would reach `k0` 2^40 times, about a million million, and the test would not end in any
  // useful time. Nothing here measures time; a failure would show as a test that hangs.
  for (int i = 1; i <= 40; ++i)
    source += "Const k" + std::to_string(i) + " = k" + std::to_string(i - 1) + " + k" + std::to_string(i - 1) + "\n";
  // Gives the last constant to a String so that its type has to be known. The message then proves
  // that Integer was carried through the whole chain from `k0`.
  source += "Dim s As String = k40\n";
  const ScriptOutcome outcome = runFakeScript(source);
  EXPECT_EQ(outcome.error, "t.rbs:43:19: s holds a String, not an Integer");
  EXPECT_EQ(outcome.output, "");
}

// A host that cannot trust a script to end gives it a number of steps and
// a longest String; the script stops at the line that goes beyond them.
class LimitedScripts : public ::testing::TestWithParam<BadScript> {};

// Runs the rows with limits small enough to reach at once. The output is not compared, because
// what these rows show is where the script stops and that its strings are released afterwards.
TEST_P(LimitedScripts, StopWhereTheyGoBeyondTheLimits) {
  // The limits are kept far apart in effect: a string that doubles from two bytes passes 64 bytes
  // after a handful of rounds, well before 50 steps are used up. Changing either number means
  // working out the rows again, above all WithinBoth, which ends exactly on the string limit.
  const ScriptOutcome outcome = runFakeScript(GetParam().source, false, {.steps = 50, .stringBytes = 64});
  EXPECT_EQ(outcome.error, GetParam().error);
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
}

// WithinBoth doubles "ab" five times, 2 to 4, 8, 16, 32 and 64 bytes, and 64 is still allowed.
// GrowingString goes on to a sixth doubling, 128 bytes, and stops at its `+`. Loops with an empty
// body are stopped as well, since each round counts as a step. In GrowingInOneExpression the inner
// ReplaceAll would turn ten bytes into 100, so it is refused at column 30, where the inner call
// starts, before the outer one gets a value.
const BadScript kLimitedScripts[] = {
    {"WithinBoth", "Dim s As String = \"ab\"\nFor i As Integer = 1 To 5\n  s = s + s\nNext\nPrint Len(s)\n", ""},
    {"EndlessWhileWithoutStatements", "Print 1\nWhile 1\nWend\n",
     "t.rbs:2:1: the script ran more than 50 statements and loop rounds"},
    {"LongForWithoutStatements", "For i As Integer = 1 To 2000000000\nNext\n",
     "t.rbs:1:1: the script ran more than 50 statements and loop rounds"},
    {"GrowingString", "Dim s As String = \"ab\"\nWhile 1\n  s = s + s\nWend\n",
     "t.rbs:3:9: a String longer than 64 bytes"},
    {"GrowingInOneExpression",
     "Dim s As String = ReplaceAll(ReplaceAll(\"aaaaaaaaaa\", \"a\", \"bbbbbbbbbb\"), \"b\", \"c\")\n",
     "t.rbs:1:30: a String longer than 64 bytes"},
};

// Registered as a suite of its own because its test passes limits to the run, which the other
// users of BadScript do not.
INSTANTIATE_TEST_SUITE_P(Language, LimitedScripts, ::testing::ValuesIn(kLimitedScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pass recurses on the tree, and calls recurse through the host's own
// stack (2 MB in the Windows host): a script at the limits runs, one past
// them stops with an error, never a crash.
std::string chainOfTerms(int terms) {
  // The leading 0 is the first term, so a chain prints one less than its number of terms:
  // `chainOfTerms(1000)` prints 999.
  std::string source = "Print 0";
  // Starts at 1 because the 0 is already there. Additions group from the left, so each added term
  // puts the tree one level deeper, and the number of terms is also the depth.
  for (int i = 1; i < terms; ++i) source += " + 1";
  return source + "\n";
}

// F recurses 399 calls deep; each call's own value waits in `pending` for the deeper one.
std::string recursionWith(const std::string& open, const std::string& pending) {
  return "Print F(1)\nFunction F(n As Integer) As Integer\n  If n >= 399 Then Return n\n  Return " + open + "F(n + 1)" +
         pending + "\nEnd Function\n";
}

// Joins `times` copies of `piece`; zero or less gives an empty string. It lets the table state how
// many brackets or additions a script has instead of spelling them out.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A row of the depth tests. Its texts are std::string, unlike those of the other row types,
// because the scripts are put together by the helpers above and the row has to own the result. A
// row gives either an `output` or an `error` and leaves the other empty, and both are compared.
struct DeepScript {
  const char* name;
  std::string source;
  std::string output;  // when it runs
  // A `*` marks the place of the column, as in `t.rbs:4:*: nested too deeply`. A message without a
  // `*` is compared in full, so an expected text that really contained this character could not be
  // written here.
  std::string error;   // when it stops: all of it, or its line and reason around a column that varies with the build
  // False unless a row sets it, so rows with a fixed result can leave it out. With true, `output`
  // still says what must be printed if the script does run through.
  bool mayRunOut = false;  // either runs or stops where the build's stack ends
};

// Takes DeepScript rows, which can allow more than one ending and therefore need a test with more
// branches than the other suites.
class DeepScripts : public ::testing::TestWithParam<DeepScript> {};

// Three kinds of row pass through here. A row that may run out of stack is accepted with the stack
// error on any line, or else must give its full output. A row with a `*` in its error must match
// the text on both sides of it. The remaining rows must match exactly. A crash would end the whole
// test program, so reaching the checks is already part of the result.
TEST_P(DeepScripts, RunOrStopWithAnErrorNeverCrash) {
  const DeepScript& deep = GetParam();
  const ScriptOutcome outcome = runFakeScript(deep.source);
  // Stands before the early return below, so that it also holds for a script that ran out of
  // stack, with hundreds of calls open when it stopped.
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
  const std::string stackError = "nested too deeply: these calls and expressions would use up the stack";
  // Taken only when the script did stop. If it ran through, the error is empty and the checks
  // after this block apply: the output must be the row's, and the row's empty `error` must match.
  if (deep.mayRunOut && !outcome.error.empty()) {
    // Neither the line nor the column is checked here, since the stack may end at another point in
    // another build. Only the script's name at the start and the reason at the end are fixed.
    EXPECT_EQ(outcome.error.substr(0, 6), "t.rbs:") << outcome.error;
    EXPECT_TRUE(outcome.error.ends_with(": " + stackError)) << outcome.error;
    // Leaves before the comparison of outputs: the script stopped inside the expression of its
    // only Print, so the row's `output` does not apply.
    return;
  }
  EXPECT_EQ(outcome.output, deep.output);
  // Without a `*` the error must match in full. That includes the empty one, so a row meant to run
  // fails here if it reports anything.
  if (deep.error.find('*') == std::string::npos) {
    EXPECT_EQ(outcome.error, deep.error);
  } else {
    // Splits at the first `*`. For `t.rbs:4:*: nested too deeply...` the start is `t.rbs:4:` and
    // the end begins with the colon after the column, so the line stays fixed while the column may
    // be any.
    const std::string before = deep.error.substr(0, deep.error.find('*'));
    const std::string after = deep.error.substr(deep.error.find('*') + 1);
    EXPECT_TRUE(outcome.error.starts_with(before) && outcome.error.ends_with(after)) << outcome.error;
  }
}

// Depth and calls are tried at their limits and past them. In a chain the k-th `+` stands at
// column 4k + 5, so the 1000th, which joins the 1001st term, is at 4005; the chain of 50000 terms
// stops at the same place because reading ends there. In the call rows the additions cancel out:
// twenty times `+ 1` and then `- 20`, or 990 times and then `- 990`. The last row keeps each
// expression below 1000 levels and the calls below 400, so only the two together exhaust the
// stack.
const DeepScript kDeepScripts[] = {
    {"ChainAtTheDepthLimit", chainOfTerms(1000), "999\n", ""},
    {"ChainOneTermPastTheLimit", chainOfTerms(1001), "",
     "t.rbs:1:4005: an expression more than 1000 levels deep: split it over several statements"},
    {"ChainOfFiftyThousandTerms", chainOfTerms(50000), "",
     "t.rbs:1:4005: an expression more than 1000 levels deep: split it over several statements"},
    {"CallsAtTheCallLimitWithSmallFrames", recursionWith("", " + 0"), "399\n", ""},
    {"CallsWithTwentyBracketsEach", recursionWith(repeated("(", 20), repeated(" + 1)", 20) + " - 20"), "399\n", "",
     true},
    {"CallsWithTheDeepestExpressionEach", recursionWith("", repeated(" + 1", 990) + " - 990"), "",
     "t.rbs:4:*: nested too deeply: these calls and expressions would use up the stack"},
};

// The rows hold strings made by function calls, so unlike the other tables this one is filled in
// while the program starts up. ValuesIn copies the rows for the tests.
INSTANTIATE_TEST_SUITE_P(Language, DeepScripts, ::testing::ValuesIn(kDeepScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts instances, not variables. `b = a` shares the first instance and constructs nothing. `b =
// New Bench` makes the second, and `a = Nil` then drops the last reference to the first. The
// second is still held by `b` when the script ends and has to be destroyed there, which gives two
// of each.
TEST(ScriptInstances, ConstructorAndDestructorRunOncePerInstance) {
  const ScriptOutcome outcome = runFakeScript("Dim a As New Bench\nDim b As Bench = a\nb = New Bench\na = Nil\n");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(fakeLog().constructed, 2);
  // A count of 1 would mean that the instance still in `b` at the end was forgotten; 3 would mean
  // that one was destroyed twice, for example once for each variable that had held it.
  EXPECT_EQ(fakeLog().destroyed, 2);
}

// Passes a string to a method in both ways that matter for counting references: `s` belongs to a
// variable that still needs it after the call, while `s + s` is a temporary that nothing holds
// once the call is over.
TEST(ScriptStrings, AVariableHoldsOneReferenceAndPassingLendsIt) {
  const ScriptOutcome outcome =
      runFakeScript("Dim b As New Bench\nDim s As String = \"abc\"\nb.Echo(s)\nb.Echo(s + s)\n");
  EXPECT_EQ(outcome.error, "");
  // Shows the text of the second call, so the joined temporary was still whole when the method
  // read it.
  EXPECT_EQ(fakeLog().lastText, "abcabc");
  // Finds a reference too many, which would leave a string alive. It cannot find one too few, as a
  // string released twice is gone as well; the count of invalid releases below covers that side.
  EXPECT_EQ(outcome.stringsAliveAfter, 0u);
  // Each released string went to zero exactly once: no release of a string already gone.
  EXPECT_EQ(host::HostRuntime::instance().invalidReleases(), 0u);
}

// Seven faults of different kinds, found in parameters, a Sub's body, declarations, a loop and a
// call, come out in one run. The body of `S` is reported between the lines around it, though
// nothing calls `S`, so the order is that of the script's text and not that of execution.
TEST(ErrorsBeforeTheRun, AreAllReportedInTheScriptsOrder) {
  const ScriptOutcome outcome = runFakeScript(
      "Print \"never\"\nSub S(a As Foo)\n  Print q\nEnd Sub\nDim x As Strng\nDim n As Integer = \"a\"\n"
      "For i As Integer = 0 To 2 Step 0.5\n  y = 1\nNext\nPrint Sinn(1)\n");
  // The first fault goes in `error` and the rest in `furtherErrors`, so a caller that wants only
  // one message can ignore the list.
  EXPECT_EQ(outcome.error, "t.rbs:2:7: unknown type 'Foo'");
  const std::vector<std::string> further = {
      "t.rbs:3:9: unknown name 'q'",
      "t.rbs:5:1: unknown type 'Strng'",
      "t.rbs:6:20: n holds an Integer, not a String",
      "t.rbs:7:32: the Step of a For loop over the Integer i must be a whole number: declare i As Double to count in "
      "fractions",
      "t.rbs:8:3: unknown name 'y': declare it with Dim first",
      "t.rbs:10:7: unknown function 'Sinn'",
  };
  // Comparing the whole list checks the order and also that nothing is reported beyond it, such as
  // a follow-on fault for `x`, whose type is unknown.
  EXPECT_EQ(outcome.furtherErrors, further);
  EXPECT_EQ(outcome.output, "");
}

// Lines the parser cannot read are each reported; a block's opener that
// cannot be read ends the parse, as what follows could not be read as meant.
TEST(ErrorsBeforeTheRun, SyntaxErrorsOfSeveralLinesAreAllReported) {
  const ScriptOutcome outcome = runFakeScript(
      "Dim a As Integer = 1 +\nPrint a\nDim b As Integer = (2\nIf a = 1 Then\n  Print 3 4\nEnd If\nPrint \"x\" y\n");
  EXPECT_EQ(outcome.error, "t.rbs:1:23: expected a value, found the end of the line");
  const std::vector<std::string> further = {"t.rbs:3:22: expected ')', found the end of the line",
                                            "t.rbs:5:11: expected the end of the line, found the number 4",
                                            "t.rbs:7:11: expected the end of the line, found 'y'"};
  EXPECT_EQ(outcome.furtherErrors, further);
  EXPECT_EQ(outcome.output, "");

  const ScriptOutcome opener = runFakeScript("Print 1 1\nIf Then\n  Print 2 2\nEnd If\n");
  EXPECT_EQ(opener.error, "t.rbs:1:9: expected the end of the line, found the number 1");
  ASSERT_EQ(opener.furtherErrors.size(), 1u);
  // Compares only the line, leaving the column and wording of the unreadable opener open.
  EXPECT_EQ(opener.furtherErrors[0].rfind("t.rbs:2:", 0), 0u) << opener.furtherErrors[0];
}

// A script with many faults gives a bounded list: thirty are offered and the first twenty are
// kept.
TEST(ErrorsBeforeTheRun, StopAtTwenty) {
  std::string source;
  // Line i assigns to `v` and its number without a Dim, so each line has exactly one fault and the
  // name in a message tells which line it came from.
  for (int i = 1; i <= 30; ++i) source.append("v").append(std::to_string(i)).append(" = 1\n");
  const ScriptOutcome outcome = runFakeScript(source);
  EXPECT_EQ(outcome.error, "t.rbs:1:1: unknown name 'v1': declare it with Dim first");
  // Nineteen here and the one in `error` make twenty. The ASSERT also protects the `back()` below,
  // which must not be called on an empty list.
  ASSERT_EQ(outcome.furtherErrors.size(), 19u);
  EXPECT_EQ(outcome.furtherErrors.back(), "t.rbs:20:1: unknown name 'v20': declare it with Dim first");
}

// The seed is set from the host's side and acts on the script that runs next, so every run here is
// seeded just before it. Rows such as MathBuiltins, which call Rnd without a seed, can only check
// that a number lies from 0 up to 1.
TEST(Rnd, RepeatsItsNumbersFromASeed) {
  const std::string source = "Print Rnd, \" \", Rnd, \" \", Rnd\n";
  script::seedRnd(7);
  const ScriptOutcome first = runFakeScript(source);
  // Seeding again with the same number has to start the sequence over. Without this call the
  // second run would go on where the first one stopped.
  script::seedRnd(7);
  const ScriptOutcome again = runFakeScript(source);
  script::seedRnd(8);
  const ScriptOutcome other = runFakeScript(source);
  // The same numbers on every platform.
  EXPECT_EQ(first.output, "0.3898297 0.01678829 0.9007607\n");
  // Compares all three numbers of the line, so the runs must agree along the sequence and not just
  // at its start.
  EXPECT_EQ(first.output, again.output);
  // Guards against a seed that is ignored, which would let the comparison above pass with a fixed
  // sequence.
  EXPECT_NE(first.output, other.output);
}

// With a fixed clock both functions give exact values. The Timing row among the scripts runs
// without one and can only check that the readings do not go backwards.
TEST(ScriptClock, MicrosecondsAndTicksReadTheClockTheHostGives) {
  // The function returns microseconds. 2,500,000 of them are 2.5 seconds, and at 60 ticks a second
  // that makes the 150 expected from Ticks.
  script::useClock(script::ScriptClock{[]() -> std::int64_t { return 2'500'000; }});
  const ScriptOutcome outcome = runFakeScript("Print Microseconds, \" \", Ticks\n");
  // The clock stays set after the script has ended, so the fixed one is replaced here by a default
  // ScriptClock; otherwise tests that run later in the same process would see time standing still.
  script::useClock(script::ScriptClock{});
  EXPECT_EQ(outcome.output, "2500000 150\n");
}

}  // namespace
}  // namespace orvane::testing
