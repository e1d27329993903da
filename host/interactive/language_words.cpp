/*
 * Keeps the help on the script language's words in one constant table and answers two questions
 * from it: which words there are, in the spelling a script would use, and which entry belongs to a
 * given word. Both functions walk the table from the top and compare names without regard to case.
 * Nothing is changed or built up between calls, so they can be called in any order. What they hand
 * out points into the table and stays valid as long as the program runs.
 */
#include "host/interactive/language_words.h"

#include "host/runtime/names.h"

namespace orvane::host {
namespace {

// Each row holds the lookup name in lower case, the syntax, and what the word does. The name has
// to appear somewhere in the syntax, in the case users should see, because the list of names takes
// its spelling from there. Forms of one word share a row, parted by a bar. A method of arrays is
// filed under its bare name, so append and not array.Append. Names must differ: a lookup stops at
// the first match, so a second row of the same name could not be reached, yet would be listed
// twice.
constexpr LanguageWord kWords[] = {
    {"dim", "Dim name[, name] As Type [= value] | Dim name As New Class | Dim name(upper) As Type",
     "declares variables of a type, or an array with elements 0 to upper"},
    {"const", "Const name [As Type] = value", "declares a constant, which cannot be assigned"},
    {"redim", "Redim name(upper)", "gives an array elements 0 to upper, keeping those it had"},
    {"if", "If condition Then ... [ElseIf condition Then ...] [Else ...] End If",
     "runs the first branch whose condition holds"},
    {"for", "For i [As Integer|Single|Double] = first To|DownTo last [Step n] ... Next [i]",
     "counts i from first to last, or down with DownTo; last is worked out again at every pass"},
    {"each", "For Each x [As Type] In array ... Next", "runs the body for each element of the array in turn"},
    {"while", "While condition ... Wend", "runs the body as long as the condition holds"},
    {"do", "Do [Until|While condition] ... Loop [Until|While condition]",
     "a loop testing its condition at the top or the bottom"},
    {"select", "Select Case value / Case v1, v2 | Case a To b | Case Is > v | Case Else / End Select",
     "runs the first Case that matches the value"},
    {"exit", "Exit [For|While|Do|Sub|Function]",
     "leaves the loop or routine; Exit alone outside a loop ends the script"},
    {"continue", "Continue [For|While|Do]", "goes on with the next pass of the loop"},
    {"return", "Return [value]", "ends a Function with its value, or a Sub"},
    {"sub", "Sub Name([ByRef] p As Type, ...) ... End Sub", "a routine of the script, called as a statement"},
    {"function", "Function Name([ByRef] p As Type, ...) As Type ... End Function", "a routine that gives a value"},
    {"print", "Print value [, value ...]", "prints the values one after the other and a line end; ? is short for it"},
    {"call", "Call object.Method(arguments)", "calls a method as a statement, its result dropped"},
    {"chr", "Chr(n)", "a String of the one byte n, 0 to 255"},
    {"asc", "Asc(s)", "the first byte of s, 0 to 255; 0 for \"\""},
    {"len", "Len(s)", "the number of bytes of s"},
    {"left", "Left(s, n)", "the first n bytes of s"},
    {"right", "Right(s, n)", "the last n bytes of s"},
    {"mid", "Mid(s, start [, n])", "the bytes of s from start (counting from 1) on, or n of them"},
    {"instr", "InStr([start,] s, find)", "the position of find in s, or 0; letters match in either case"},
    {"replace", "Replace(s, find, with)", "s with the first find replaced"},
    {"replaceall", "ReplaceAll(s, find, with)", "s with every find replaced"},
    {"trim", "Trim(s)", "s without blanks at both ends (LTrim: the start, RTrim: the end)"},
    {"ltrim", "LTrim(s)", "s without blanks at the start"},
    {"rtrim", "RTrim(s)", "s without blanks at the end"},
    {"uppercase", "Uppercase(s)", "s with its letters in upper case"},
    {"lowercase", "Lowercase(s)", "s with its letters in lower case"},
    {"nthfield", "NthField(s, separator, n)", "the n-th field of s between the separators, from 1"},
    {"countfields", "CountFields(s, separator)", "the number of fields of s between the separators"},
    {"split", "Split(s [, separator])", "an array of String of the fields of s"},
    {"join", "Join(array [, separator])", "the elements of an array of String joined"},
    {"strcomp", "StrComp(a, b [, mode])",
     "-1, 0 or 1 as a is before, equal to or after b; mode 0 (or none) by bytes, mode 1 ignoring case"},
    {"hex", "Hex(n)", "n in hexadecimal, as 32 bits without sign"},
    {"str", "Str(x)", "a number or Boolean as text; a Double with up to 7 significant digits"},
    {"cstr", "CStr(x)", "a number, Boolean or String as text"},
    {"val", "Val(s)", "the number at the start of s, as a Double (also &h, &o, &b)"},
    {"cdbl", "CDbl(x)", "a String or a number as a Double"},
    {"format", "Format(x, mask)", "x under a mask of 0 # . , % such as \"#,##0.00\""},
    {"round", "Round(x)", "x to the nearest whole number, halves away from zero"},
    {"floor", "Floor(x)", "the largest whole number not above x"},
    {"ceil", "Ceil(x)", "the smallest whole number not below x"},
    {"abs", "Abs(x)", "x without its sign"},
    {"sqrt", "Sqrt(x)", "the square root of x"},
    {"min", "Min(a, b)", "the smaller of a and b"},
    {"max", "Max(a, b)", "the larger of a and b"},
    {"exp", "Exp(x)", "e to the power x"},
    {"log", "Log(x)", "the natural logarithm of x"},
    {"sin", "Sin(x)", "the sine of x, in radians"},
    {"cos", "Cos(x)", "the cosine of x, in radians"},
    {"tan", "Tan(x)", "the tangent of x, in radians"},
    {"atan", "Atan(x)", "the angle whose tangent is x, in radians"},
    {"atan2", "Atan2(y, x)", "the angle of the point (x, y) from the x axis, in radians"},
    {"pow", "Pow(x, y)", "x to the power y, as x ^ y"},
    {"sign", "Sign(x)", "-1, 0 or 1 as x is below, equal to or above 0"},
    {"int", "Int(x)", "the largest whole number not above x, as Floor"},
    {"rnd", "Rnd", "a random Double from 0 up to 1; the host starts it from --seed, or 0"},
    {"oct", "Oct(n)", "n in octal, as 32 bits without sign"},
    {"bin", "Bin(n)", "n in binary, as 32 bits without sign"},
    {"ubound", "UBound(array)", "the last index of an array; -1 when it is empty"},
    {"append", "array.Append(value)", "adds an element at the end of the array"},
    {"insert", "array.Insert(index, value)", "adds an element at the index"},
    {"remove", "array.Remove(index)", "takes the element at the index out"},
    {"microseconds", "Microseconds",
     "the microseconds since the host started, as a Double; on the simulated driver its bus's clock"},
    {"ticks", "Ticks", "the sixtieths of a second since the host started; on the simulated driver its bus's clock"},
    {"endofline", "EndOfLine", "a line feed, Chr(10)"},
    {"integer", "Dim n As Integer", "a signed 32-bit whole number"},
    {"double", "Dim x As Double", "a 64-bit floating-point number"},
    {"single", "Dim x As Single", "a 32-bit floating-point number"},
    {"boolean", "Dim b As Boolean", "True or False"},
    {"string", "Dim s As String", "bytes"},
    {"memoryblock", "Dim m As New MemoryBlock(size)",
     "a block of bytes: Byte, UInt16Value, Int32Value, StringValue, Size"},
};

}  // namespace

// Gives one name per row, in table order and not sorted. The vector belongs to the caller, but its
// views refer to the table's text, so no characters are copied.
std::vector<std::string_view> languageWordNames() {
  std::vector<std::string_view> names;
  for (const LanguageWord& word : kWords) {
    // The syntax names the word in its own case: "For Each x", "array.Append(value)".
    std::string_view written = word.name;
    // Slides a window as long as the name over the syntax. For each in "For Each x" the windows at
    // 0 to 3 fail and the one at 4 reads "Each", which is the spelling listed. The bound adds the
    // two sizes instead of subtracting them, because an unsigned difference would wrap round if a
    // syntax were shorter than its name. When no window matches, the lower-case name stands. The
    // window ignores word borders, so a name that also occurs inside an earlier, longer word would
    // take its case from there.
    for (std::size_t at = 0; at + word.name.size() <= word.syntax.size(); ++at)
      if (sameNameIgnoringCase(word.syntax.substr(at, word.name.size()), word.name)) {
        written = word.syntax.substr(at, word.name.size());
        // The first occurrence decides the spelling; later ones, such as the Sub in "End Sub", are
        // not looked at.
        break;
      }
    names.push_back(written);
  }
  return names;
}

// Finds the row for a word in whatever case it was typed, so EACH and Each both lead to the row
// each. The caller gets a pointer to the table's own row and must not delete it.
const LanguageWord* findLanguageWord(std::string_view name) {
  // The loop variable has to be a reference: its address is returned, and that of a copy would
  // dangle once the function ends.
  for (const LanguageWord& word : kWords)
    if (sameNameIgnoringCase(word.name, name)) return &word;
  // Null means the word is not in the table, which is also the answer for an empty name, so
  // callers have to test the result before they use it.
  return nullptr;
}

}  // namespace orvane::host
