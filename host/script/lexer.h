// Tokens of the script language. Keywords are identifiers; the parser
// compares them without regard to case, as the host's language does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/script_error.h"

namespace orvane::script {

enum class TokenKind { Identifier, Integer, Double, String, Symbol, EndOfLine, EndOfInput };

struct Token {
  TokenKind kind = TokenKind::EndOfInput;
  std::string text;        // identifier, symbol, or the string's bytes
  std::int64_t value = 0;  // integer literals
  double real = 0;         // Double literals
  Position position;
};

// Splits source text into tokens. Comments (' and // and Rem) are dropped;
// " _" at the end of a line continues it. Throws ScriptError.
std::vector<Token> tokenize(std::string_view source, const std::string& fileName);

}  // namespace orvane::script
