/*
 * Cuts source text into tokens in one pass from left to right, choosing by the next character or
 * two which scanner takes over. Each scanner starts at its first character, remembers that
 * position for the token and for errors, and leaves the offset just past what it consumed. All
 * movement goes through advance, except the skip of a byte order mark, so that line and column
 * stay in step with the offset. The tokens own their text and do not depend on the source
 * afterwards. The first malformed piece throws, and no tokens are returned.
 */
#include "host/script/lexer.h"
#include "host/script/words.h"

#include <cctype>
#include <cstdlib>

namespace orvane::script {
namespace {

// The cast matters in both tests: the character functions are undefined for a negative char, which
// bytes above 127 can be.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Literals may reach 2^32 - 1 so that &hFFFFFFFF and -2147483648 can be written.
constexpr std::int64_t kLargestLiteral = 0xFFFFFFFFll;

class Lexer {
 public:
  Lexer(std::string_view source, const std::string& fileName) : source_(source), file_(internFileName(fileName)) {}

  // The order of the tests matters: a continuation underscore must be tried before identifiers,
  // since an underscore can also start a name. The tokens are moved out at the end, so a Lexer
  // runs once.
  std::vector<Token> run() {
    // A byte order mark that some editors write at the start of a file.
    if (source_.substr(0, 3) == "\xEF\xBB\xBF") offset_ = 3;
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r') {
        advance();
      } else if (c == '\n') {
        // Emitted before advancing, so the token's position is on the line it ends.
        emit(TokenKind::EndOfLine, "\n", here());
        advance();
      } else if (c == '\'' || (c == '/' && peek(1) == '/')) {
        // Stops before the line break, so a line with a comment still gets its EndOfLine.
        skipToLineEnd();
      } else if (c == '_' && !isIdentifierPart(peek(1)) && restOfLineIsBlank(1)) {
        advance();  // line continuation: the line break that follows is not a statement end
        skipToLineEnd();
        // Steps over the line break itself, so no EndOfLine comes between the joined lines. The
        // source may also end here.
        if (!atEnd()) advance();
      } else if (isIdentifierStart(c)) {
        identifier();
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        decimal();
      } else if (c == '&' && (peek(1) == 'h' || peek(1) == 'H')) {
        hexadecimal();
      } else if (c == '"') {
        string();
      } else {
        symbol();
      }
    }
    // Added even when the source already ends with a line break, so the last statement is closed
    // in either case.
    emit(TokenKind::EndOfLine, "\n", here());
    emit(TokenKind::EndOfInput, "", here());
    return std::move(tokens_);
  }

 private:
  bool atEnd() const { return offset_ >= source_.size(); }
  // Gives a zero character past the end, so looking ahead needs no bounds check. A zero byte in
  // the source looks the same, which is why loops ask atEnd as well.
  char peek(std::size_t ahead = 0) const { return offset_ + ahead < source_.size() ? source_[offset_ + ahead] : '\0'; }
  // Must not be called at the end of the source. Columns count bytes, so a tab is one column and a
  // two-byte UTF-8 letter is two.
  void advance() {
    if (source_[offset_] == '\n') {
      line_++;
      column_ = 1;
    } else {
      column_++;
    }
    offset_++;
  }
  Position here() const { return Position{file_, line_, column_}; }
  [[noreturn]] void fail(Position where, const std::string& reason) { throw ScriptError(where, reason); }

  void emit(TokenKind kind, std::string text, Position where, std::int64_t value = 0) {
    tokens_.push_back(Token{kind, std::move(text), value, 0, where});
  }

  void skipToLineEnd() {
    while (!atEnd() && peek() != '\n') advance();
  }
  // A comment opened by an apostrophe counts as blank, so a continued line may still carry one.
  bool restOfLineIsBlank(std::size_t from) const {
    for (std::size_t i = offset_ + from; i < source_.size() && source_[i] != '\n'; ++i)
      if (source_[i] != ' ' && source_[i] != '\t' && source_[i] != '\r') return source_[i] == '\'';
    return true;
  }

  void identifier() {
    const Position start = here();
    std::string word;
    while (!atEnd() && isIdentifierPart(peek())) {
      word += peek();
      advance();
    }
    // Compared only once the whole word is read, so Remark stays an identifier.
    if (lowerCase(word) == "rem") {
      skipToLineEnd();
      return;
    }
    emit(TokenKind::Identifier, std::move(word), start);
  }

  // 22, 1.5, 1e-3, 2.5E+02: a number with a point or an exponent is a Double.
  void decimal() {
    const Position start = here();
    std::string digits;
    auto takeDigits = [&] {
      while (!atEnd() && std::isdigit(static_cast<unsigned char>(peek()))) {
        digits += peek();
        advance();
      }
    };
    takeDigits();
    bool isDouble = false;
    // The point is taken only with a digit after it, so 1. is not a Double and is refused by the
    // check below.
    if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
      isDouble = true;
      digits += '.';
      advance();
      takeDigits();
    }
    // Looks up to two characters ahead before taking the e, so 1e or 1e+ leaves it unread and is
    // reported as malformed.
    if ((peek() == 'e' || peek() == 'E') &&
        (std::isdigit(static_cast<unsigned char>(peek(1))) ||
         ((peek(1) == '+' || peek(1) == '-') && std::isdigit(static_cast<unsigned char>(peek(2)))))) {
      isDouble = true;
      digits += 'e';
      advance();
      if (peek() == '+' || peek() == '-') {
        digits += peek();
        advance();
      }
      takeDigits();
    }
    // A number may not run into a letter, underscore or second point: 12ab and 1.5.2 stop here
    // instead of becoming two tokens.
    if (isIdentifierPart(peek()) || peek() == '.') fail(here(), "malformed number '" + digits + peek() + "'");
    if (isDouble) {
      Token token{TokenKind::Double, digits, 0, std::strtod(digits.c_str(), nullptr), start};
      // A literal such as 1e400 is read as infinity, which this comparison refuses.
      if (!(token.real <= 1.7976931348623157e308)) fail(start, "the number " + digits + " is too large for a Double");
      tokens_.push_back(std::move(token));
      return;
    }
    std::int64_t value = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      value = value * 10 + (digits[i] - '0');
      // Checked after every digit, so value never grows past 42949672959 and cannot overflow 64
      // bits however long the literal is.
      if (value > kLargestLiteral)
        fail(start, "the number " + digits.substr(0, i + 1) + "... is too large for an Integer");
    }
    emit(TokenKind::Integer, digits, start, value);
  }

  void hexadecimal() {
    const Position start = here();
    advance();
    advance();
    std::int64_t value = 0;
    std::string digits;
    while (!atEnd() && std::isxdigit(static_cast<unsigned char>(peek()))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(peek())));
      digits += c;
      // For &hFF the value goes 15, then 15 * 16 + 15 = 255. &hFFFFFFFF stays 4294967295 here and
      // is not yet made negative.
      value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
      if (value > kLargestLiteral) fail(start, "the number &h" + digits + "... is too large for an Integer");
      advance();
    }
    if (digits.empty()) fail(start, "&h must be followed by hexadecimal digits");
    if (isIdentifierPart(peek())) fail(here(), "malformed hexadecimal number");
    emit(TokenKind::Integer, "&h" + digits, start, value);
  }

  void string() {
    const Position start = here();
    advance();
    std::string bytes;
    for (;;) {
      if (atEnd() || peek() == '\n') fail(start, "the string is not closed: a \" is missing");
      // A doubled quote stands for one: the first is skipped and the second falls through to be
      // added, so "a""b" gives a"b. A quote followed by anything else ends the string.
      if (peek() == '"') {
        advance();
        if (peek() != '"') break;
      }
      bytes += peek();
      advance();
    }
    emit(TokenKind::String, std::move(bytes), start);
  }

  void symbol() {
    const Position start = here();
    // Pairs are tried first, otherwise <= would come out as < and =.
    static constexpr std::string_view twoCharacter[] = {"<>", "<=", ">="};
    for (std::string_view pair : twoCharacter) {
      if (peek() == pair[0] && peek(1) == pair[1]) {
        advance();
        advance();
        emit(TokenKind::Symbol, std::string(pair), start);
        return;
      }
    }
    static constexpr std::string_view single = "()=<>+-*/\\,.?^";
    const char c = peek();
    if (single.find(c) == std::string_view::npos) {
      // Made unsigned so that a byte such as 0xC3 is reported as 195 and not as a negative number.
      const unsigned byte = static_cast<unsigned char>(c);
      fail(start, byte >= 32 && byte < 127 ? std::string("unexpected character '") + c + "'"
                                           : "unexpected byte " + std::to_string(byte) + " outside a string");
    }
    advance();
    emit(TokenKind::Symbol, std::string(1, c), start);
  }

  std::string_view source_;
  const std::string* file_;
  std::size_t offset_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source, const std::string& fileName) {
  return Lexer(source, fileName).run();
}

}  // namespace orvane::script
