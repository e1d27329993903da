/*
 * Parses one JSON text into a tree of JsonValue by recursive descent, taking integers as its only
 * numbers. Reader::document starts read, which picks a method by the value's first character;
 * lists and objects call read again for what they hold, one level deeper. All of them move the
 * shared position at_ forward, and a failure passes back up as false until document turns it into
 * a message with a column. JsonValue::member then looks names up in the finished tree.
 */
#include "iotrace/json_value.h"

#include <algorithm>
#include <limits>

namespace orvane::iotrace {
namespace {

// Bounds the recursion, and so the stack a hostile or broken line can use. The outermost value has
// depth 0, so seventeen nested lists are read only if the innermost is empty: an item in it would
// have depth 17.
constexpr int kMaxDepth = 16;

// Names differ mostly in their length or first letter: compared so first.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a[0] == b[0]) && a == b;
}

// Reads one text once: at_ and problem_ are not reset, and the text is held by reference, so it
// must outlive the reader. A value's method starts with at_ on the first character and leaves it
// just past the last. After a failure the value may be half filled, and document drops it.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  std::optional<JsonValue> document(std::string* problem) {
    JsonValue value;
    bool ok = read(value, 0);
    if (ok) {
      skipBlanks();
      // Only blanks may follow the value. For "1 2" at_ stops at 2, which is reported as column 3;
      // columns count bytes from 1.
      if (at_ != text_.size()) ok = fail("text after the value");
    }
    if (!ok) {
      if (problem) *problem = problem_ + " at column " + std::to_string(at_ + 1);
      return std::nullopt;
    }
    return value;
  }

 private:
  bool fail(const std::string& why) {
    if (problem_.empty()) problem_ = why;
    return false;
  }
  void skipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
      ++at_;
  }
  // Near the end of the text compare sees only what is left, so "tr" is simply unequal. Letters
  // after the word are left to the caller, which finds them where it expects a separator or the
  // end.
  bool word(const char* w, JsonValue& value, JsonValue::Kind kind, bool flag) {
    const std::string expected(w);
    if (text_.compare(at_, expected.size(), expected) != 0) return fail("not a JSON value");
    at_ += expected.size();
    value.kind = kind;
    value.boolean = flag;
    return true;
  }

  bool read(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    skipBlanks();
    if (at_ >= text_.size()) return fail("the line ends early");
    const char c = text_[at_];
    if (c == '{') return object(value, depth);
    if (c == '[') return array(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return string(value.text);
    }
    if (c == 't') return word("true", value, JsonValue::Kind::Bool, true);
    if (c == 'f') return word("false", value, JsonValue::Kind::Bool, false);
    if (c == 'n') return word("null", value, JsonValue::Kind::Null, false);
    if (c == '-' || (c >= '0' && c <= '9')) return number(value);
    return fail("not a JSON value");
  }

  bool number(JsonValue& value) {
    const bool negative = text_[at_] == '-';
    if (negative) ++at_;
    if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return fail("a number without digits");
    // Gathered without a sign, because the magnitude of the lowest 64-bit integer is one more than
    // the highest can hold.
    std::uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Tested before multiplying, so that magnitude stays at or below 9223372036854775808. With
      // 922337203685477580 read so far, a digit 8 passes, while a 9 lowers the quotient to
      // 922337203685477579 and is refused.
      if (magnitude > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 - digit) / 10)
        return fail("a number too large");
      magnitude = magnitude * 10 + digit;
      ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
      return fail("a number that is not an integer");
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The one magnitude the loop lets through that fits only with a minus sign.
    if (!negative && magnitude > limit) return fail("a number too large");
    value.kind = JsonValue::Kind::Integer;
    // Negated while unsigned, where wrapping is defined, so the lowest integer needs no signed
    // negation that would overflow.
    value.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (true) {
      if (at_ >= text_.size()) return fail("a string without its closing quote");
      // The plain run up to the next quote, escape or control character, at once.
      std::size_t end = at_;
      // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as negative
      // and so as control characters.
      while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' &&
             static_cast<unsigned char>(text_[end]) >= 0x20)
        ++end;
      out.append(text_, at_, end - at_);
      at_ = end;
      // Back to the top of the loop, which reports the unclosed string.
      if (at_ >= text_.size()) continue;
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("a control character inside a string");
      if (at_ >= text_.size()) return fail("a string without its closing quote");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            // The end of the text counts as a wrong digit, so a cut escape fails in the same way.
            const int d = at_ < text_.size() ? hexDigit(text_[at_]) : -1;
            if (d < 0) return fail("a \\u escape without four hex digits");
            code = code * 16 + static_cast<unsigned>(d);
            ++at_;
          }
          // The trace escapes single bytes this way; wider characters are kept as UTF-8.
          if (code < 0x100) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return fail("an unknown escape in a string");
      }
    }
  }

  bool array(JsonValue& value, int depth) {
    ++at_;
    value.kind = JsonValue::Kind::Array;
    skipBlanks();
    // The empty list is settled here, because the loop insists on a value each time round; "[1,]"
    // therefore fails at the bracket.
    if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
    while (true) {
      JsonValue item;
      if (!read(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
      skipBlanks();
      if (at_ >= text_.size()) return fail("the line ends inside a list");
      const char c = text_[at_++];
      if (c == ']') return true;
      if (c != ',') return fail("expected ',' or ']'");
    }
  }

  bool object(JsonValue& value, int depth) {
    ++at_;
    value.kind = JsonValue::Kind::Object;
    value.members.reserve(8);  // most objects of a trace have a few members: grown once at most
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
    while (true) {
      skipBlanks();
      // string() skips its first character unseen, so the quote has to be checked before it is
      // called.
      if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a member name");
      std::string name;
      if (!string(name)) return false;
      skipBlanks();
      if (at_ >= text_.size() || text_[at_++] != ':') return fail("expected ':'");
      JsonValue member;
      if (!read(member, depth + 1)) return false;
      value.members.push_back({std::move(name), std::move(member)});
      skipBlanks();
      if (at_ >= text_.size()) return fail("the line ends inside an object");
      const char c = text_[at_++];
      if (c == '}') return uniqueNames(value);
      if (c != ',') return fail("expected ',' or '}'");
    }
  }

  // An object names each member once. A few names are compared pairwise; many
  // are sorted first, so that no line costs more than n log n.
  bool uniqueNames(const JsonValue& value) {
    const auto& members = value.members;
    const std::string* twice = nullptr;
    // Sixteen names take at most 120 comparisons and no allocation.
    if (members.size() <= 16) {
      for (std::size_t i = 0; i < members.size() && !twice; ++i)
        for (std::size_t j = i + 1; j < members.size() && !twice; ++j)
          if (sameName(members[i].name, members[j].name)) twice = &members[i].name;
    } else {
      // Pointers are sorted in place of the members, which keep the order of the text. Equal names
      // end up side by side, so comparing neighbours finds them.
      std::vector<const std::string*> names;
      names.reserve(members.size());
      for (const auto& m : members) names.push_back(&m.name);
      std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      for (std::size_t i = 1; i < names.size() && !twice; ++i)
        if (*names[i] == *names[i - 1]) twice = names[i];
    }
    return twice ? fail("the member '" + *twice + "' twice") : true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

// Searches from the front and returns null when no member has the name. The pointer leads into
// this value's own members, so it must not be used after they change or go away.
const JsonValue* JsonValue::member(std::string_view name) const {
  for (const JsonMember& m : members)
    if (sameName(m.name, name)) return &m.value;
  return nullptr;
}

// `problem` may be null, and it is left untouched when the text parses.
std::optional<JsonValue> parseJson(const std::string& text, std::string* problem) {
  return Reader(text).document(problem);
}

}  // namespace orvane::iotrace
