// Method and constant declarations in the host's syntax.
#include <cctype>
#include <cstdint>
#include <limits>

#include "host/runtime/host_runtime.h"
#include "host/runtime/names.h"

namespace orvane::host {
namespace {

// The cast is needed because the character functions are undefined for negative values, which a
// plain char may hold.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A cursor over a declaration. It owns no text: what it returns are views into the caller's
// string, which must outlive them. Each token skips spaces and tabs before it; a line break is no
// blank and ends up as unexpected text.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }
  // Blanks are skipped even when `c` is not there, so the position may move on a false result.
  bool take(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Empty when no identifier starts here; callers take that as the error case.
  std::string_view identifier() {
    skipBlanks();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && isIdentifierStart(text_[pos_])) {
      ++pos_;
      while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // The next identifier if it is `word` (any case); otherwise nothing is taken.
  bool takeWord(std::string_view word) {
    // Compares a whole identifier, so "assume" is not taken for "as". On a mismatch the position
    // returns to where it was, ahead of the blanks.
    const std::size_t saved = pos_;
    if (sameNameIgnoringCase(identifier(), word)) return true;
    pos_ = saved;
    return false;
  }
  std::string_view rest() const { return text_.substr(pos_); }
  // Counted from 1, for messages.
  std::size_t column() const { return pos_ + 1; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Lets a parser store its reason and leave in one statement. T is named at each call because no
// argument shows it.
template <class T>
std::optional<T> fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return std::nullopt;
}

std::optional<ValueType> parseType(std::string_view name) {
  if (sameNameIgnoringCase(name, "Integer")) return ValueType::Integer;
  if (sameNameIgnoringCase(name, "String")) return ValueType::String;
  if (sameNameIgnoringCase(name, "MemoryBlock")) return ValueType::MemoryBlock;
  return std::nullopt;
}

}  // namespace

// Parses a name, a list of parameters in brackets and an optional result type. "Add(a as Integer,
// BYREF b as String) as Integer" gives two parameters, the second by reference, and returnsInteger
// set; without the last "as" the method has no result.
std::optional<MethodDeclaration> parseMethodDeclaration(std::string_view text, std::string* error) {
  Scanner scan(text);
  MethodDeclaration method;
  const auto at = [&scan] { return " at column " + std::to_string(scan.column()); };
  method.name = std::string(scan.identifier());
  if (method.name.empty()) return fail<MethodDeclaration>(error, "expected a method name" + at());
  if (!scan.take('(')) return fail<MethodDeclaration>(error, "expected \"(\" after the method name" + at());
  // An empty list, "()" or "( )", skips the loop, which would insist on a parameter name.
  if (!scan.take(')')) {
    do {
      Parameter parameter;
      // ByVal is the default, so it is read and dropped. Both words are taken before the name and
      // cannot be names themselves: in "ByVal as Integer" the name becomes "as", and the parse
      // fails at "Integer".
      if (scan.takeWord("BYREF")) parameter.byRef = true;
      else scan.takeWord("ByVal");
      parameter.name = std::string(scan.identifier());
      if (parameter.name.empty()) return fail<MethodDeclaration>(error, "expected a parameter name" + at());
      if (!scan.takeWord("as"))
        return fail<MethodDeclaration>(error, "expected \"as\" after parameter " + parameter.name + at());
      const std::string_view typeName = scan.identifier();
      const auto type = parseType(typeName);
      if (!type) return fail<MethodDeclaration>(error, "unknown type \"" + std::string(typeName) + "\"" + at());
      parameter.type = *type;
      if (parameter.byRef && parameter.type == ValueType::MemoryBlock)
        return fail<MethodDeclaration>(error, "a MemoryBlock cannot be BYREF" + at());
      // Names differing only in case count as the same, so "a" and "A" clash.
      for (const Parameter& earlier : method.parameters)
        if (sameNameIgnoringCase(earlier.name, parameter.name))
          return fail<MethodDeclaration>(error, "parameter " + parameter.name + " is declared twice");
      // Tested before the parameter is added, so exactly kMaxHandlerArguments of them are
      // accepted.
      if (method.parameters.size() == kMaxHandlerArguments)
        return fail<MethodDeclaration>(error, "more than " + std::to_string(kMaxHandlerArguments) + " parameters");
      method.parameters.push_back(std::move(parameter));
    } while (scan.take(','));
    if (!scan.take(')')) return fail<MethodDeclaration>(error, "expected \",\" or \")\"" + at());
  }
  if (scan.takeWord("as")) {
    const std::string_view typeName = scan.identifier();
    if (!sameNameIgnoringCase(typeName, "Integer"))
      return fail<MethodDeclaration>(error, "unsupported result type \"" + std::string(typeName) + "\"" + at());
    method.returnsInteger = true;
  }
  // Trailing blanks are allowed; atEnd skips them, so the message quotes from the first character
  // that does not belong.
  if (!scan.atEnd())
    return fail<MethodDeclaration>(error, "unexpected text \"" + std::string(scan.rest()) + "\"" + at());
  return method;
}

// Parses "name = value", with the value in decimal or as &h and hexadecimal digits. Both forms end
// in a signed 32-bit number.
std::optional<ConstantDeclaration> parseConstantDeclaration(std::string_view text, std::string* error) {
  Scanner scan(text);
  ConstantDeclaration constant;
  constant.name = std::string(scan.identifier());
  if (constant.name.empty()) return fail<ConstantDeclaration>(error, "expected a constant name");
  if (!scan.take('=')) return fail<ConstantDeclaration>(error, "expected \"=\" after " + constant.name);
  scan.skipBlanks();
  std::string_view value = scan.rest();
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // A bare "&h" is too short for this branch and is refused below as a bad decimal value.
  if (value.size() > 2 && value[0] == '&' && (value[1] == 'h' || value[1] == 'H')) {
    const std::string_view digits = value.substr(2);
    // Eight digits fill 32 bits, so the sum below cannot overflow.
    if (digits.size() > 8) return fail<ConstantDeclaration>(error, "hexadecimal value too long: " + std::string(value));
    std::uint32_t bits = 0;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        return fail<ConstantDeclaration>(error, "bad hexadecimal value: " + std::string(value));
      // For "&h1F" this gives 1, then 1 * 16 + 15 = 31.
      bits = bits * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                        ? c - '0'
                                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    // Hexadecimal digits give the bit pattern, not a magnitude: &hFFFFFFFF becomes -1.
    constant.value = static_cast<std::int32_t>(bits);
    return constant;
  }
  const bool negative = !value.empty() && value[0] == '-';
  const std::string_view digits = negative ? value.substr(1) : value;
  // Catches both a missing value and a lone "-".
  if (digits.empty()) return fail<ConstantDeclaration>(error, "expected a value after \"=\"");
  std::int64_t magnitude = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return fail<ConstantDeclaration>(error, "bad decimal value: " + std::string(value));
    magnitude = magnitude * 10 + (c - '0');
    // The limit is one above the largest Integer, so that the digits of -2147483648 pass. Testing
    // after each digit also keeps the 64-bit magnitude from overflowing on long input.
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return fail<ConstantDeclaration>(error, "value out of the Integer range: " + std::string(value));
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  // Without its minus sign 2147483648 got past the loop and is refused here.
  if (signedValue > std::numeric_limits<std::int32_t>::max())
    return fail<ConstantDeclaration>(error, "value out of the Integer range: " + std::string(value));
  constant.value = static_cast<std::int32_t>(signedValue);
  return constant;
}

}  // namespace orvane::host
