/*
 * Carries out the functions built into the script language, such as text handling, arithmetic,
 * number formatting and time. One constant table gives a function's argument counts, result type
 * and argument kinds, and the exported check functions answer from it without running anything. A
 * call looks the name up in the same table, checks the count, then reads its values through typed
 * accessors that raise a ScriptError at the offending argument. The random state and the
 * replaceable clock are process-wide variables without a lock, so seeding or changing the clock
 * affects whichever script runs next.
 */
#include "host/script/builtins.h"
#include "host/script/words.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::script {
namespace {

// Spellings that behave alike share one enumerator, as "chr" and "chrb" do. A new enumerator needs
// a row in kBuiltins to be found by name and a case in callBuiltin to do anything.
enum class Builtin {
  Chr,
  Asc,
  Len,
  Left,
  Mid,
  Right,
  InStr,
  Hex,
  Str,
  Val,
  ReplaceAll,
  Replace,
  EndOfLine,
  CDbl,
  CStr,
  Format,
  Round,
  Floor,
  Ceil,
  Abs,
  Sqrt,
  Min,
  Max,
  Exp,
  Log,
  Trim,
  LTrim,
  RTrim,
  Uppercase,
  Lowercase,
  NthField,
  CountFields,
  Split,
  Join,
  StrComp,
  UBound,
  Microseconds,
  Ticks,
  Sin,
  Cos,
  Tan,
  Atan,
  Atan2,
  Pow,
  Sign,
  Int,
  Rnd,
  Oct,
  Bin,
};

// The result and argument kinds serve the checks made without a call. callBuiltin uses only the
// counts and the enumerator, and its accessors test the types again, so a row and its case must be
// kept in agreement by hand.
struct BuiltinInfo {
  std::string_view name;
  Builtin builtin;
  std::size_t fewest, most;
  ValueType result;
  // What each argument is, one letter each: I an Integer (a Double is
  // cut), N a number, S a String, A an array, J an array of String, C a
  // String or a number, B a number or a Boolean, P a number, a Boolean or a
  // String. Those left out are the last ones, or with "?" first the first.
  std::string_view arguments;
};

// Short forms for the result column below. The letters in the quoted last column are a separate
// code, read by builtinArgumentFits.
constexpr ValueType I = ValueType::Integer, D = ValueType::Double, S = ValueType::String, A = ValueType::Array;

// Strings are bytes: Chr and ChrB, Asc and AscB, Len and LenB are the same.
constexpr BuiltinInfo kBuiltins[] = {
    {"chr", Builtin::Chr, 1, 1, S, "I"},
    {"chrb", Builtin::Chr, 1, 1, S, "I"},
    {"asc", Builtin::Asc, 1, 1, I, "S"},
    {"ascb", Builtin::Asc, 1, 1, I, "S"},
    {"len", Builtin::Len, 1, 1, I, "S"},
    {"lenb", Builtin::Len, 1, 1, I, "S"},
    {"left", Builtin::Left, 2, 2, S, "SI"},
    {"mid", Builtin::Mid, 2, 3, S, "SII"},
    {"right", Builtin::Right, 2, 2, S, "SI"},
    {"instr", Builtin::InStr, 2, 3, I, "?ISS"},
    {"hex", Builtin::Hex, 1, 1, S, "I"},
    {"str", Builtin::Str, 1, 1, S, "B"},
    {"val", Builtin::Val, 1, 1, D, "S"},
    {"replaceall", Builtin::ReplaceAll, 3, 3, S, "SSS"},
    {"replace", Builtin::Replace, 3, 3, S, "SSS"},
    {"endofline", Builtin::EndOfLine, 0, 0, S, ""},
    {"cdbl", Builtin::CDbl, 1, 1, D, "C"},
    {"cstr", Builtin::CStr, 1, 1, S, "P"},
    {"format", Builtin::Format, 2, 2, S, "NS"},
    {"round", Builtin::Round, 1, 1, D, "N"},
    {"floor", Builtin::Floor, 1, 1, D, "N"},
    {"ceil", Builtin::Ceil, 1, 1, D, "N"},
    {"abs", Builtin::Abs, 1, 1, D, "N"},
    {"sqrt", Builtin::Sqrt, 1, 1, D, "N"},
    {"min", Builtin::Min, 2, 2, D, "NN"},
    {"max", Builtin::Max, 2, 2, D, "NN"},
    {"exp", Builtin::Exp, 1, 1, D, "N"},
    {"log", Builtin::Log, 1, 1, D, "N"},
    {"trim", Builtin::Trim, 1, 1, S, "S"},
    {"ltrim", Builtin::LTrim, 1, 1, S, "S"},
    {"rtrim", Builtin::RTrim, 1, 1, S, "S"},
    {"uppercase", Builtin::Uppercase, 1, 1, S, "S"},
    {"lowercase", Builtin::Lowercase, 1, 1, S, "S"},
    {"nthfield", Builtin::NthField, 3, 3, S, "SSI"},
    {"countfields", Builtin::CountFields, 2, 2, I, "SS"},
    {"split", Builtin::Split, 1, 2, A, "SS"},
    {"join", Builtin::Join, 1, 2, S, "JS"},
    {"strcomp", Builtin::StrComp, 2, 3, I, "SSI"},
    {"ubound", Builtin::UBound, 1, 1, I, "A"},
    {"microseconds", Builtin::Microseconds, 0, 0, D, ""},
    {"ticks", Builtin::Ticks, 0, 0, I, ""},
    {"sin", Builtin::Sin, 1, 1, D, "N"},
    {"cos", Builtin::Cos, 1, 1, D, "N"},
    {"tan", Builtin::Tan, 1, 1, D, "N"},
    {"atan", Builtin::Atan, 1, 1, D, "N"},
    {"atan2", Builtin::Atan2, 2, 2, D, "NN"},
    {"pow", Builtin::Pow, 2, 2, D, "NN"},
    {"sign", Builtin::Sign, 1, 1, I, "N"},
    {"int", Builtin::Int, 1, 1, D, "N"},
    {"rnd", Builtin::Rnd, 0, 0, D, ""},
    {"oct", Builtin::Oct, 1, 1, S, "I"},
    {"bin", Builtin::Bin, 1, 1, S, "I"},
};

// A plain scan that returns a pointer into the constant table, so the result stays valid for the
// whole run. Null means the name is not a builtin.
const BuiltinInfo* find(std::string_view name) {
  for (const BuiltinInfo& info : kBuiltins)
    if (isWordText(name, info.name)) return &info;
  return nullptr;
}

// Typed access to the values of one call. It keeps references to the call and its values, so it
// must not outlive them. Indexes are not checked here: callBuiltin verifies the count first, and a
// case with optional arguments must look at size() before it reads them.
class Arguments {
 public:
  Arguments(const Expression& call, std::vector<Value>& values) : call_(call), values_(values) {}
  std::size_t size() const { return values_.size(); }
  // A Double is cut toward zero, so 2.9 becomes 2 and -2.9 becomes -2. A Boolean is refused,
  // although it too keeps its value in the integer field.
  std::int32_t integer(std::size_t i) {
    if (values_[i].type == ValueType::Double) {
      const double v = std::trunc(values_[i].real);
      // Tested after the cut, so 2147483647.5 still fits. The negated form also catches NaN, for
      // which both comparisons are false; converting such a value to int32 would be undefined.
      if (!(v >= -2147483648.0 && v <= 2147483647.0))
        fail(i, "argument " + std::to_string(i + 1) + " of " + call_.text + ": " + doubleText(values_[i].real) +
                    " does not fit in an Integer");
      return static_cast<std::int32_t>(v);
    }
    if (values_[i].type != ValueType::Integer) wrongType(i, "an Integer");
    return values_[i].integer;
  }
  double real(std::size_t i) {
    if (values_[i].type == ValueType::Integer) return values_[i].integer;
    if (values_[i].type != ValueType::Double) wrongType(i, "a number");
    return values_[i].real;
  }
  // The view refers to bytes held by the argument's value, so it must be used up or turned into a
  // new Value while the values are still there.
  std::string_view string(std::size_t i) {
    if (values_[i].type != ValueType::String) wrongType(i, "a String");
    return values_[i].string.bytes();
  }
  // Gives the array itself, not a copy: a change made through this reference would show wherever
  // the same array is held.
  ArrayValue& array(std::size_t i) {
    if (values_[i].type != ValueType::Array) wrongType(i, "an array");
    return *values_[i].array;
  }
  const Value& value(std::size_t i) const { return values_[i]; }
  // Points the error at the argument's own expression. A value with no matching expression in the
  // call is reported at the call's position instead.
  [[noreturn]] void fail(std::size_t i, const std::string& reason) const {
    throw ScriptError(i < call_.arguments.size() ? call_.arguments[i]->position : call_.position, reason);
  }

 private:
  [[noreturn]] void wrongType(std::size_t i, const char* wanted) const {
    fail(i, "argument " + std::to_string(i + 1) + " of " + call_.text + " must be " + wanted + ", not " +
                describeType(values_[i].type));
  }
  const Expression& call_;
  std::vector<Value>& values_;
};

Value text(std::string_view bytes) { return Value::ofString(StringRef::fromBytes(bytes)); }

// Turns a script's count into a length usable with substr: -3 gives 0, and 10 on a text of 4 bytes
// gives 4. Testing for count <= 0 first keeps a negative number from becoming a huge size_t.
std::size_t clampCount(std::int32_t count, std::size_t length) {
  return count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), length);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works byte by byte. The casts to unsigned char are needed because toupper and tolower are
// undefined for negative values, which a byte above 127 would be where char is signed.
std::string cased(std::string_view s, bool upper) {
  std::string result(s);
  for (char& c : result)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// The fields of s between the separators; none for "".
std::vector<std::string_view> fields(std::string_view s, std::string_view separator) {
  // The fields are views into s, so s must outlive the returned vector.
  std::vector<std::string_view> result;
  if (s.empty()) return result;
  // An empty separator yields the whole text as one field. The loop below would otherwise find it
  // at the same place again and again without advancing.
  if (separator.empty()) {
    result.push_back(s);
    return result;
  }
  std::size_t from = 0;
  for (std::size_t found; (found = s.find(separator, from)) != std::string_view::npos; from = found + separator.size())
    result.push_back(s.substr(from, found - from));
  // The rest after the last separator is a field even when empty: "a,,b" gives "a", "" and "b",
  // and "a," gives "a" and "".
  result.push_back(s.substr(from));
  return result;
}

// Replaces from left to right, matching bytes exactly, and does not search the replacement again:
// "aaa" with "aa" replaced by "b" gives "ba". An empty wanted text returns s unchanged, as it
// would match forever without moving on.
std::string replaced(std::string_view s, std::string_view wanted, std::string_view replacement, bool all) {
  if (wanted.empty()) return std::string(s);
  std::string result;
  std::size_t from = 0;
  for (std::size_t found; (found = s.find(wanted, from)) != std::string_view::npos; from = found + wanted.size()) {
    result.append(s.substr(from, found - from)).append(replacement);
    if (!all) {
      // The break skips the loop's own step, so the position is moved past the match here;
      // otherwise the text just replaced would be appended again with the rest.
      from = found + wanted.size();
      break;
    }
  }
  result.append(s.substr(from));
  return result;
}

// The zero point of hostMicroseconds, taken during static initialisation. The steady clock keeps
// differences from going backwards when the system time is changed.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

char lowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The digits of n, as 32 bits without sign, in a base of 2 or 8.
std::string digitsOf(std::uint32_t n, unsigned bitsPerDigit) {
  std::string digits;
  // The test comes last so that 0 still yields one digit. Each turn puts the lowest digit in
  // front: 10 with one bit per digit builds "0", "10", "010", "1010".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (n & ((1u << bitsPerDigit) - 1))));
    n >>= bitsPerDigit;
  } while (n != 0);
  return digits;
}

// Rnd's generator (splitmix64): the same numbers from a seed on every platform.
std::uint64_t rndState = 0;

// Advances the shared state and scrambles a copy of it. Until seedRnd is called the state starts
// at 0, so unseeded runs produce the same sequence.
double nextRnd() {
  std::uint64_t z = (rndState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
  // can be 0 but stays below 1.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

ScriptClock scriptClock;

// The replacement clock is looked up on each reading, so useClock takes effect at once for both
// Microseconds and Ticks. A null function means the host's clock.
std::int64_t clockMicroseconds() { return scriptClock.now != nullptr ? scriptClock.now() : hostMicroseconds(); }

}  // namespace

bool isBuiltin(std::string_view name) { return find(name) != nullptr; }

// Gives -1, 0 or 1. With ignoreCase only A to Z are folded, and to lower case, which also decides
// the order against other characters: "_" comes after "A" in a byte comparison but before it when
// case is ignored.
int compareText(std::string_view a, std::string_view b, bool ignoreCase) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char x = ignoreCase ? lowerLetter(a[i]) : a[i];
    const char y = ignoreCase ? lowerLetter(b[i]) : b[i];
    // Compared as unsigned bytes, so that those above 127 sort after ASCII even where char is
    // signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  // When the common part is equal the shorter text comes first: "ab" is less than "abc".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The seed replaces the whole state, so setting the same seed again replays the same numbers.
void seedRnd(std::uint64_t seed) { rndState = seed; }

void useClock(ScriptClock clock) { scriptClock = clock; }

std::int64_t hostMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kStarted).count();
}

// Nil stands for an unknown name; no row of the table has it as a result.
ValueType builtinResult(std::string_view name) {
  const BuiltinInfo* info = find(name);
  return info == nullptr ? ValueType::Nil : info->result;
}

// Judges one argument by its type alone; index counts from 0 and count is the number of arguments
// in the call. An unknown name or a surplus argument passes, since isBuiltin and builtinTakes
// report those. *wanted is filled in even when the argument fits, so it means something only after
// false.
bool builtinArgumentFits(std::string_view name, std::size_t index, std::size_t count, const TypeSpec& given,
                         std::string* wanted) {
  const BuiltinInfo* info = find(name);
  if (info == nullptr || index >= count) return true;
  std::string_view kinds = info->arguments;
  if (!kinds.empty() && kinds.front() == '?') {
    kinds.remove_prefix(1);
    if (count < kinds.size()) kinds.remove_prefix(1);
  }
  if (index >= kinds.size()) return true;
  const char kind = kinds[index];
  const bool number = given.type == ValueType::Integer || given.type == ValueType::Double;
  const bool isString = given.type == ValueType::String;
  const bool boolean = given.type == ValueType::Boolean;
  switch (kind) {
    // A Double passes because Arguments::integer cuts it. Whether it lies in the Integer range is
    // known only when the call runs.
    case 'I': *wanted = "an Integer"; return number;
    case 'N': *wanted = "a number"; return number;
    case 'S': *wanted = "a String"; return isString;
    case 'A': *wanted = "an array"; return given.type == ValueType::Array;
    case 'J':
      *wanted = "an array of String";
      return given.type == ValueType::Array && given.element == ValueType::String;
    case 'C': *wanted = "a String or a number"; return isString || number;
    case 'B': *wanted = "a number or a Boolean"; return number || boolean;
    case 'P': *wanted = "a number, a Boolean or a String"; return number || boolean || isString;
    default: return true;
  }
}

// An unknown name is accepted here, so a caller has to test for that separately, as callBuiltin
// does. *reason is written only when the result is false.
bool builtinTakes(std::string_view name, std::size_t count, std::string* reason) {
  const BuiltinInfo* info = find(name);
  if (info == nullptr || (count >= info->fewest && count <= info->most)) return true;
  // Naming just the two ends, as in "2 or 3", is complete only while no row has a range wider than
  // one. A row taking 1 to 3 arguments would need other wording.
  const std::string wanted = info->fewest == info->most
                                 ? std::to_string(info->fewest)
                                 : std::to_string(info->fewest) + " or " + std::to_string(info->most);
  *reason = std::string(name) + " takes " + wanted + " argument" + (info->most == 1 ? "" : "s") + ", not " +
            std::to_string(count);
  return false;
}

std::string decimalText(std::int32_t value) { return std::to_string(value); }

// Shows at most seven significant digits, so 12345678 becomes "1.234568e+7". NaN and the
// infinities are handled first to give them fixed spellings that do not depend on printf.
std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";  // and -0
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  std::string text = buffer;
  // The exponent without leading zeros: e+08 is e+8.
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    // Starts after the "e" and its sign. The loop leaves at least the last digit: in "1e+08" it
    // skips the 0 and the text becomes "1e+8".
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') digits++;
    text = text.substr(0, e + 2) + text.substr(digits);
  }
  return text;
}

// Reads as much of the start as makes a number and ignores the rest, without ever reporting an
// error: "12abc" gives 12 and "abc" gives 0. Only spaces and tabs are skipped in front.
double parseVal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  if (i + 1 < s.size() && s[i] == '&') {
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
    // Base 0 marks an unknown letter after "&". The text then goes on to the decimal reading,
    // which finds no digit at the "&" and returns 0.
    const int base = kind == 'h' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
    if (base != 0) {
      // Summed as a double, so eight hex digits do not wrap to a negative number: "&hFFFFFFFF"
      // gives 4294967295, not -1.
      double value = 0;
      for (i += 2; i < s.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                      : 99;
        // Characters that are no digit count as 99 and stop the reading in any base. "&b102" stops
        // at the 2 and gives 2.
        if (digit >= base) break;
        value = value * base + digit;
      }
      return value;
    }
  }
  // The longest prefix that is a number: sign, digits, point, digits, exponent.
  std::string number;
  // The accepted characters are copied rather than handing s to strtod, which needs a terminating
  // zero and would also accept forms such as "inf" or "0x10".
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  auto digitsFrom = [&](std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) end++;
    return end;
  };
  std::size_t end = digitsFrom(i);
  number.append(s.substr(i, end - i));
  bool anyDigit = end > i;
  if (end < s.size() && s[end] == '.') {
    const std::size_t fraction = digitsFrom(end + 1);
    // One digit on either side of the point is enough: ".5" and "5." are numbers, "." and "-." are
    // not and give 0.
    anyDigit = anyDigit || fraction > end + 1;
    number.append(s.substr(end, fraction - end));
    end = fraction;
  }
  if (!anyDigit) return 0;
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t at = end + 1;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
    const std::size_t exponent = digitsFrom(at);
    // The exponent counts only if digits follow it, so "2e" and "2e+" both give 2.
    if (exponent > at) number.append(s.substr(end, exponent - end));
  }
  return std::strtod(number.c_str(), nullptr);
}

// Picks a section of the format, gathers what its placeholders ask for, prints the magnitude to
// match and puts it back among the section's literal text. For 1234.5 and "#,##0.00" the digits
// are "1234.50", grouped to "1,234.50".
std::string formatNumber(double value, std::string_view format) {
  // Up to three sections: positive;negative;zero.
  std::vector<std::string_view> sections;
  for (std::size_t from = 0;;) {
    const std::size_t semicolon = format.find(';', from);
    // At least one section is added even for an empty format, which makes sections[0] below valid.
    sections.push_back(
        format.substr(from, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - from));
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  std::string_view mask = sections[0];
  bool showMinus = value < 0;
  // A section for negative numbers brings its own marking, so the automatic minus is dropped: -5
  // with "0;(0)" gives "(5)". An empty second section leaves the first in use, with the minus.
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    mask = sections[1];
    showMinus = false;
  }
  // Chosen by the value before rounding: 0.001 with two decimal places does not use the zero
  // section, though it prints as 0.00.
  if (value == 0 && sections.size() > 2 && !sections[2].empty()) mask = sections[2];

  // The number's placeholders: where they start and end, and what they ask for.
  std::size_t first = std::string_view::npos, last = 0;
  int integerZeros = 0, decimalZeros = 0, decimalPlaces = 0;
  bool grouping = false, point = false, percent = false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    // The character after a backslash is literal and must not be taken for a placeholder or a
    // percent sign.
    if (c == '\\') {
      i++;
      continue;
    }
    if (c == '%') percent = true;
    // A comma or point belongs to the number only once a # or 0 has been seen; before that it is
    // literal text.
    const bool placeholder = c == '#' || c == '0' || (first != std::string_view::npos && (c == ',' || c == '.'));
    if (!placeholder) continue;
    if (first == std::string_view::npos) first = i;
    last = i;
    if (c == ',') grouping = true;
    else if (c == '.') point = true;
    else if (point) {
      decimalPlaces++;
      // Remembers the place of the last 0 after the point, which is how many decimals must stay.
      // "0.0##" asks for at most three and keeps at least one, so 1.5 gives "1.5" and 1.25 gives
      // "1.25".
      if (c == '0') decimalZeros = decimalPlaces;
    } else if (c == '0') {
      integerZeros++;
    }
  }
  // The percent sign itself is written later as ordinary text, so 0.25 with "0%" gives "25%".
  double magnitude = std::fabs(value) * (percent ? 100 : 1);
  std::string digits;
  if (first != std::string_view::npos) {
    // As long as the pattern's decimal places and the number's digits ask: a pattern has no length limit.
    std::string fixed(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimalPlaces, magnitude)), '\0');
    // The call above measured the length without its terminator. The extra byte here is the
    // string's own closing zero, which snprintf overwrites with another zero.
    std::snprintf(fixed.data(), fixed.size() + 1, "%.*f", decimalPlaces, magnitude);
    std::string whole = fixed.substr(0, fixed.find('.'));
    std::string fraction = fixed.find('.') == std::string::npos ? "" : fixed.substr(fixed.find('.') + 1);
    while (static_cast<int>(fraction.size()) > decimalZeros && !fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
    // Without a 0 before the point a lone zero is left out: 0.5 with "#.##" gives ".5". Should
    // nothing at all remain, a single 0 is put back further down.
    if (whole == "0" && integerZeros == 0) whole.clear();
    // Padding comes before grouping so that the added zeros are grouped too: 5 with "0,000"
    // becomes "0005" and then "0,005".
    if (static_cast<int>(whole.size()) < integerZeros)
      whole = std::string(static_cast<std::size_t>(integerZeros) - whole.size(), '0') + whole;
    if (grouping) {
      std::string grouped;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three,
        // except at the very start: "123456" becomes "123,456".
        if (i != 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
      }
      whole = grouped;
    }
    digits = whole;
    if (!fraction.empty()) {
      digits += '.';
      digits += fraction;
    }
    if (digits.empty()) digits.push_back('0');
    if (digits.find_first_not_of("0.,") == std::string::npos) showMinus = false;  // -0.00 is 0.00
  }
  std::string result;
  // The minus goes before the literal text as well: -5 with "$0" gives "-$5".
  if (showMinus) result += '-';
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (i == first) {
      // The digits stand for the whole span from the first to the last placeholder. Jumping to
      // last lets the loop's own step continue with the character after it.
      result += digits;
      i = last;
      continue;
    }
    const char c = mask[i];
    if (c == '\\' && i + 1 < mask.size()) result += mask[++i];
    else if (c == '+') result += value < 0 ? '-' : '+';
    else result += c;
  }
  return result;
}

// Runs one call. The name and the count are checked before the switch, so the cases can read their
// required arguments by index. Types are checked as each argument is read, and a mismatch throws a
// ScriptError.
Value callBuiltin(const Expression& call, std::vector<Value>& values) {
  const BuiltinInfo* info = find(call.text);
  if (info == nullptr) throw ScriptError(call.position, "unknown function '" + call.text + "'");
  if (std::string reason; !builtinTakes(call.text, values.size(), &reason)) throw ScriptError(call.position, reason);
  Arguments args(call, values);
  switch (info->builtin) {
    case Builtin::Chr: {
      const std::int32_t code = args.integer(0);
      if (code < 0 || code > 255)
        args.fail(0, call.text + " takes a byte value from 0 to 255, not " + decimalText(code));
      return text(std::string(1, static_cast<char>(code)));
    }
    case Builtin::Asc: {
      const std::string_view s = args.string(0);
      // The cast keeps the result within 0 to 255. An empty text gives 0, the same as a text
      // starting with a zero byte.
      return Value::ofInteger(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    }
    case Builtin::Len: return Value::ofInteger(static_cast<std::int32_t>(args.string(0).size()));
    case Builtin::Left: {
      const std::string_view s = args.string(0);
      return text(s.substr(0, clampCount(args.integer(1), s.size())));
    }
    case Builtin::Right: {
      const std::string_view s = args.string(0);
      const std::size_t count = clampCount(args.integer(1), s.size());
      return text(s.substr(s.size() - count));
    }
    case Builtin::Mid: {
      const std::string_view s = args.string(0);
      const std::int32_t start = args.integer(1);
      if (start < 1) args.fail(1, "Mid counts from 1: the start " + decimalText(start) + " is before the first byte");
      if (static_cast<std::size_t>(start) > s.size()) return text("");
      const std::string_view rest = s.substr(static_cast<std::size_t>(start) - 1);
      // Without a length the whole rest is returned. Mid("hello", 2, 3) takes "ello" and cuts it
      // to "ell".
      return text(args.size() == 3 ? rest.substr(0, clampCount(args.integer(2), rest.size())) : rest);
    }
    case Builtin::InStr: {
      // Where the two texts begin among the arguments: at 0, or at 1 when a start position comes
      // first.
      std::size_t first = 0;
      std::int32_t start = 1;
      if (args.size() == 3) {
        start = args.integer(0);
        if (start < 1)
          args.fail(0, "InStr counts from 1: the start " + decimalText(start) + " is before the first byte");
        first = 1;
      }
      const std::string_view s = args.string(first);
      const std::string_view wanted = args.string(first + 1);
      // A start just past the end is let through, so that an empty wanted text is still found
      // there. The loop below adds the lengths rather than subtracting them, as an unsigned
      // difference would wrap when wanted is longer than s.
      if (static_cast<std::size_t>(start) > s.size() + 1) return Value::ofInteger(0);
      // Letters match in either case, as = compares them.
      for (std::size_t at = static_cast<std::size_t>(start) - 1; at + wanted.size() <= s.size(); ++at)
        if (compareText(s.substr(at, wanted.size()), wanted, true) == 0)
          return Value::ofInteger(static_cast<std::int32_t>(at) + 1);
      return Value::ofInteger(0);
    }
    case Builtin::Hex: {
      char digits[16];
      // Goes through an unsigned 32-bit value, so -1 gives "FFFFFFFF". Small numbers are not
      // padded.
      std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(args.integer(0))));
      return text(digits);
    }
    case Builtin::Str:
    case Builtin::CStr: {
      const Value& v = args.value(0);
      // Doubles and Booleans must be dealt with before the integer reading at the end, which would
      // cut 1.5 to 1 and refuse a Boolean.
      if (v.type == ValueType::Double) return text(doubleText(v.real));
      if (v.type == ValueType::Boolean) return text(v.integer != 0 ? "True" : "False");
      // Only CStr passes a String through. For Str it falls to the integer reading, which raises
      // the type error.
      if (v.type == ValueType::String && info->builtin == Builtin::CStr) return v;
      return text(decimalText(args.integer(0)));
    }
    case Builtin::Val: return Value::ofDouble(parseVal(args.string(0)));
    case Builtin::CDbl:
      // Text is read as Val reads it, so text without a number gives 0 rather than an error.
      if (args.value(0).type == ValueType::String) return Value::ofDouble(parseVal(args.string(0)));
      return Value::ofDouble(args.real(0));
    case Builtin::Format: return text(formatNumber(args.real(0), args.string(1)));
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Builtin::Round: return Value::ofDouble(std::round(args.real(0)));
    case Builtin::Floor: return Value::ofDouble(std::floor(args.real(0)));
    case Builtin::Ceil: return Value::ofDouble(std::ceil(args.real(0)));
    case Builtin::Abs: return Value::ofDouble(std::fabs(args.real(0)));
    case Builtin::Sqrt: {
      const double v = args.real(0);
      if (v < 0) args.fail(0, "Sqrt of a negative number: " + doubleText(v));
      return Value::ofDouble(std::sqrt(v));
    }
    case Builtin::Min: return Value::ofDouble(std::min(args.real(0), args.real(1)));
    case Builtin::Max: return Value::ofDouble(std::max(args.real(0), args.real(1)));
    case Builtin::Exp: return Value::ofDouble(std::exp(args.real(0)));
    case Builtin::Log: {
      const double v = args.real(0);
      if (v <= 0) args.fail(0, "Log of a number that is not above 0: " + doubleText(v));
      return Value::ofDouble(std::log(v));
    }
    case Builtin::ReplaceAll:
    case Builtin::Replace:
      return text(replaced(args.string(0), args.string(1), args.string(2), info->builtin == Builtin::ReplaceAll));
    case Builtin::EndOfLine: return text("\n");
    case Builtin::Trim:
    case Builtin::LTrim:
    case Builtin::RTrim: {
      std::string_view s = args.string(0);
      // Each one-sided form skips the other side's step, while Trim passes both tests. Only the
      // view shrinks until the result is made.
      if (info->builtin != Builtin::RTrim)
        while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
      if (info->builtin != Builtin::LTrim)
        while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
      return text(s);
    }
    case Builtin::Uppercase: return text(cased(args.string(0), true));
    case Builtin::Lowercase: return text(cased(args.string(0), false));
    case Builtin::NthField: {
      const auto parts = fields(args.string(0), args.string(1));
      const std::int32_t n = args.integer(2);
      // Fields count from 1, and a number outside them gives an empty text instead of an error.
      if (n < 1 || static_cast<std::size_t>(n) > parts.size()) return text("");
      return text(parts[static_cast<std::size_t>(n) - 1]);
    }
    case Builtin::CountFields:
      return Value::ofInteger(static_cast<std::int32_t>(fields(args.string(0), args.string(1)).size()));
    case Builtin::Split: {
      // Without a separator the text is split at single spaces, so two spaces in a row produce an
      // empty field.
      const std::string_view separator = args.size() == 2 ? args.string(1) : std::string_view(" ");
      Value result;
      result.type = ValueType::Array;
      result.array = std::make_shared<ArrayValue>();
      // The element type is set even if no items follow, because Join decides by it and not by the
      // items.
      result.array->element.type = ValueType::String;
      for (std::string_view part : fields(args.string(0), separator)) result.array->items.push_back(text(part));
      return result;
    }
    case Builtin::Join: {
      ArrayValue& array = args.array(0);
      if (array.element.type != ValueType::String)
        args.fail(0, "Join takes an array of String, not " +
                         describeType(TypeSpec{ValueType::Array, array.element.type, nullptr}));
      const std::string_view separator = args.size() == 2 ? args.string(1) : std::string_view(" ");
      std::string result;
      for (std::size_t i = 0; i < array.items.size(); ++i) {
        if (i != 0) result += separator;
        result += array.items[i].string.bytes();
      }
      return text(result);
    }
    case Builtin::StrComp: {
      // Mode 0 (and none) compares bytes; any other ignores the case of letters.
      const bool ignoreCase = args.size() == 3 && args.integer(2) != 0;
      return Value::ofInteger(compareText(args.string(0), args.string(1), ignoreCase));
    }
    // Converted to a signed number before subtracting, so an empty array gives -1.
    case Builtin::UBound: return Value::ofInteger(static_cast<std::int32_t>(args.array(0).items.size()) - 1);
    // Returned as a Double because an Integer would overflow after about 36 minutes.
    case Builtin::Microseconds: return Value::ofDouble(static_cast<double>(clockMicroseconds()));
    // Sixty ticks a second, worked out from whole milliseconds: 2500000 microseconds are 2500 ms,
    // times 60 is 150000, over 1000 is 150.
    case Builtin::Ticks: return Value::ofInteger(static_cast<std::int32_t>(clockMicroseconds() / 1000 * 60 / 1000));
    case Builtin::Sin: return Value::ofDouble(std::sin(args.real(0)));
    case Builtin::Cos: return Value::ofDouble(std::cos(args.real(0)));
    case Builtin::Tan: return Value::ofDouble(std::tan(args.real(0)));
    case Builtin::Atan: return Value::ofDouble(std::atan(args.real(0)));
    case Builtin::Atan2: return Value::ofDouble(std::atan2(args.real(0), args.real(1)));
    case Builtin::Pow: return Value::ofDouble(std::pow(args.real(0), args.real(1)));
    case Builtin::Sign: {
      const double v = args.real(0);
      return Value::ofInteger(v > 0 ? 1 : v < 0 ? -1 : 0);
    }
    // Rounds down, unlike the cut applied to Integer arguments: Int(-2.5) is -3, while -2.5 passed
    // as a count becomes -2.
    case Builtin::Int: return Value::ofDouble(std::floor(args.real(0)));
    case Builtin::Rnd: return Value::ofDouble(nextRnd());
    case Builtin::Oct:
    case Builtin::Bin:
      return text(digitsOf(static_cast<std::uint32_t>(args.integer(0)), info->builtin == Builtin::Oct ? 3 : 1));
  }
  // Reached only by an enumerator that has no case in the switch.
  return Value();
}

}  // namespace orvane::script
