#include "simdriver/bench/toml_text_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace orvane::sim {
namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// One UTF-8 sequence at `at`, strictly: no overlong forms, no surrogates.
std::optional<Decoded> decodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t n) { return static_cast<std::uint8_t>(text[at + n]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t n = 1; n < length; ++n) {
    if ((byte(n) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(n) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

std::string escapeOf(char32_t codePoint) {
  char buffer[16];
  if (codePoint <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(codePoint));
  else std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(codePoint));
  return buffer;
}

class Guard {
 public:
  explicit Guard(std::string_view text) : in_(text) {}

  GuardedTomlText run() {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (in_.substr(0, kByteOrderMark.size()) == kByteOrderMark) copyTo(kByteOrderMark.size());
    while (at_ < in_.size() && !result_.faultLine) {
      const char c = in_[at_];
      if (c == '#') {
        valueRun_ = false;
        comment();
      } else if ((c == '"' || c == '\'') && opensString()) {
        string(c);
        last_ = c;
      } else if (!isAscii(c)) {
        fail("non-ASCII character outside a string or a comment (TOML allows it only there)");
      } else {
        bare(c);
        copyTo(at_ + 1);
      }
    }
    if (!result_.faultLine) result_.text.append(in_.substr(copied_));
    return std::move(result_);
  }

 private:
  void fail(std::string reason) {
    result_.faultLine = line_;
    result_.fault = std::move(reason);
  }

  // Moves on to `end`, counting lines; the bytes are copied to the result later.
  void copyTo(std::size_t end) {
    for (; at_ < end; ++at_)
      if (in_[at_] == '\n') ++line_;
  }

  // A quote opens a string only where TOML has one: a key at the start of
  // a line, in a table header, after '.' in a key or '{' or ',' in an
  // inline table, and a value after '=', '[' or ','. Anywhere else the
  // parser takes it as part of a bare value, which it scans ahead through,
  // classifying each character on the way.
  bool opensString() const {
    if (valueRun_) return false;
    switch (last_) {
      case '\n':
      case '=':
      case '[':
      case '{':
      case ',': return true;
      case '.': return expectKey_;
      default: return false;
    }
  }

  // What ends a bare value (a number, date, boolean) for the parser.
  static bool endsValue(char c) {
    return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' || c == '#';
  }

  // Follows whether a key or a value comes next, and the last byte that counts.
  void bare(char c) {
    if (valueRun_) {
      // Inside a bare value every byte up to its end is part of it, quotes and brackets too.
      if (!endsValue(c)) {
        last_ = c;
        return;
      }
      valueRun_ = false;
    } else if (!expectKey_ && !endsValue(c) && c != '[' && c != '{' && c != '=') {
      valueRun_ = true;
      last_ = c;
      return;
    }
    if (c == ' ' || c == '\t') return;
    last_ = c == '\r' ? '\n' : c;
    switch (c) {
      case '\n':
        if (open_.empty()) expectKey_ = true;
        break;
      case '[':
        // A table header ("[[" for an array of tables), or an array.
        open_.push_back(expectKey_ && (open_.empty() || open_.back() == '#') ? '#' : '[');
        if (open_.back() == '[') expectKey_ = false;
        break;
      case '{':
        open_.push_back('{');
        expectKey_ = true;
        break;
      case ']':
      case '}':
        if (!open_.empty()) open_.pop_back();
        expectKey_ = false;
        break;
      case '=': expectKey_ = false; break;
      case ',': expectKey_ = !open_.empty() && open_.back() == '{'; break;
      default: break;
    }
  }

  void comment() {
    while (at_ < in_.size() && in_[at_] != '\n') ++at_;
  }

  std::size_t runOf(char quote, std::size_t from) const {
    std::size_t n = 0;
    while (from + n < in_.size() && in_[from + n] == quote) ++n;
    return n;
  }

  void string(char quote) {
    const bool basic = quote == '"';
    const bool multiLine = runOf(quote, at_) >= 3;
    copyTo(at_ + (multiLine ? 3 : 1));
    while (at_ < in_.size() && !result_.faultLine) {
      const char c = in_[at_];
      if (c == quote) {
        const std::size_t run = runOf(quote, at_);
        if (!multiLine) {
          copyTo(at_ + 1);
          return;
        }
        // Up to two quotes before the closing three belong to the string.
        copyTo(at_ + (run >= 3 ? std::min<std::size_t>(run, 5) : run));
        if (run >= 3) return;
      } else if (c == '\n' && !multiLine) {
        return;  // unterminated: the parser reports it
      } else if (c == '\\' && basic) {
        escape(multiLine);
      } else {
        copyTo(at_ + 1);
      }
    }
  }

  void escape(bool multiLine) {
    copyTo(at_ + 1);
    if (at_ >= in_.size()) return;
    if (!multiLine) {
      if (in_[at_] != '\n') copyTo(at_ + 1);
      return;
    }
    // The parser skips blanks after the backslash: the first byte after
    // them must not reach its classification of blanks.
    std::size_t next = at_;
    bool lineEnd = false;
    for (; next < in_.size() && isBlank(in_[next]); ++next)
      if (in_[next] == '\n') lineEnd = true;
    if (next >= in_.size() || isAscii(in_[next])) {
      copyTo(next == at_ ? at_ + 1 : next);  // an escape's letter, or the blanks
      return;
    }
    copyTo(next);
    if (!lineEnd) return fail("a backslash followed by a non-ASCII character is no escape");
    const std::optional<Decoded> decoded = decodeUtf8(in_, at_);
    if (!decoded) return fail("a string holds bytes that are not UTF-8");
    result_.text.append(in_.substr(copied_, at_ - copied_));
    result_.text += escapeOf(decoded->codePoint);
    at_ += decoded->length;
    copied_ = at_;
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;  // in_ up to here is in the result, or comes unchanged
  int line_ = 1;
  char last_ = '\n';       // the last byte outside strings and blanks; '\n' at a line's start
  bool expectKey_ = true;  // a key comes next, not a value
  bool valueRun_ = false;  // inside a bare value, which the parser scans to its end
  std::string open_;       // the brackets open: '#' a table header, '[' an array, '{' an inline table
  GuardedTomlText result_;
};

}  // namespace

GuardedTomlText guardTomlText(std::string_view text) { return Guard(text).run(); }

}  // namespace orvane::sim
