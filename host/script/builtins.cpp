#include "host/script/builtins.h"
#include "host/script/words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace orvane::script {
namespace {

enum class Builtin { Chr, Asc, Len, Left, Mid, Right, InStr, Hex, Str, Val, ReplaceAll, EndOfLine };

struct BuiltinInfo {
  std::string_view name;
  Builtin builtin;
  std::size_t fewest, most;
};

// Strings are bytes: Chr and ChrB, Asc and AscB, Len and LenB are the same.
constexpr BuiltinInfo kBuiltins[] = {
    {"chr", Builtin::Chr, 1, 1},     {"chrb", Builtin::Chr, 1, 1},    {"asc", Builtin::Asc, 1, 1},
    {"ascb", Builtin::Asc, 1, 1},    {"len", Builtin::Len, 1, 1},     {"lenb", Builtin::Len, 1, 1},
    {"left", Builtin::Left, 2, 2},   {"mid", Builtin::Mid, 2, 3},     {"right", Builtin::Right, 2, 2},
    {"instr", Builtin::InStr, 2, 3}, {"hex", Builtin::Hex, 1, 1},     {"str", Builtin::Str, 1, 1},
    {"val", Builtin::Val, 1, 1},     {"replaceall", Builtin::ReplaceAll, 3, 3},
    {"endofline", Builtin::EndOfLine, 0, 0},
};

const BuiltinInfo* find(std::string_view name) {
  for (const BuiltinInfo& info : kBuiltins)
    if (isWordText(name, info.name)) return &info;
  return nullptr;
}

class Arguments {
 public:
  Arguments(const Expression& call, std::vector<Value>& values) : call_(call), values_(values) {}
  std::size_t size() const { return values_.size(); }
  std::int32_t integer(std::size_t i) {
    if (values_[i].type != ValueType::Integer) wrongType(i, "an Integer");
    return values_[i].integer;
  }
  std::string_view string(std::size_t i) {
    if (values_[i].type != ValueType::String) wrongType(i, "a String");
    return values_[i].string.bytes();
  }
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

std::size_t clampCount(std::int32_t count, std::size_t length) {
  return count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), length);
}

std::int32_t parseVal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint32_t value = 0;
  if (i + 1 < s.size() && s[i] == '&' && (s[i + 1] == 'h' || s[i + 1] == 'H')) {
    for (i += 2; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
      const int digit = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : std::tolower(s[i]) - 'a' + 10;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
  } else {
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
      value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool isBuiltin(std::string_view name) { return find(name) != nullptr; }

std::string decimalText(std::int32_t value) { return std::to_string(value); }

Value callBuiltin(const Expression& call, std::vector<Value>& values) {
  const BuiltinInfo* info = find(call.text);
  if (info == nullptr) throw ScriptError(call.position, "unknown function '" + call.text + "'");
  if (values.size() < info->fewest || values.size() > info->most) {
    const std::string wanted = info->fewest == info->most
                                   ? std::to_string(info->fewest)
                                   : std::to_string(info->fewest) + " or " + std::to_string(info->most);
    throw ScriptError(call.position, call.text + " takes " + wanted + " argument" + (info->most == 1 ? "" : "s") +
                                         ", not " + std::to_string(values.size()));
  }
  Arguments args(call, values);
  switch (info->builtin) {
    case Builtin::Chr: {
      const std::int32_t code = args.integer(0);
      if (code < 0 || code > 255) args.fail(0, call.text + " takes a byte value from 0 to 255, not " + decimalText(code));
      return text(std::string(1, static_cast<char>(code)));
    }
    case Builtin::Asc: {
      const std::string_view s = args.string(0);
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
      return text(args.size() == 3 ? rest.substr(0, clampCount(args.integer(2), rest.size())) : rest);
    }
    case Builtin::InStr: {
      std::size_t first = 0;
      std::int32_t start = 1;
      if (args.size() == 3) {
        start = args.integer(0);
        if (start < 1) args.fail(0, "InStr counts from 1: the start " + decimalText(start) + " is before the first byte");
        first = 1;
      }
      const std::string_view s = args.string(first);
      const std::string_view wanted = args.string(first + 1);
      if (static_cast<std::size_t>(start) > s.size() + 1) return Value::ofInteger(0);
      const std::size_t found = s.find(wanted, static_cast<std::size_t>(start) - 1);
      return Value::ofInteger(found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found) + 1);
    }
    case Builtin::Hex: {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(args.integer(0))));
      return text(digits);
    }
    case Builtin::Str: return text(decimalText(args.integer(0)));
    case Builtin::Val: return Value::ofInteger(parseVal(args.string(0)));
    case Builtin::ReplaceAll: {
      const std::string_view s = args.string(0);
      const std::string_view wanted = args.string(1);
      const std::string_view replacement = args.string(2);
      if (wanted.empty()) return text(s);
      std::string result;
      std::size_t from = 0;
      for (std::size_t found; (found = s.find(wanted, from)) != std::string_view::npos; from = found + wanted.size())
        result.append(s.substr(from, found - from)).append(replacement);
      result.append(s.substr(from));
      return text(result);
    }
    case Builtin::EndOfLine: return text("\n");
  }
  return Value();
}

}  // namespace orvane::script
