// A small JSON reader for the trace's JSON Lines: enough for what the trace
// writes, strict about everything else, and never more than a clear error
// for text it cannot read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::iotrace {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Integer, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order of the text, names unique

  const JsonValue* member(std::string_view name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// The value of one JSON text, or none with the reason in `problem`.
// Numbers are integers only; nesting is limited.
std::optional<JsonValue> parseJson(const std::string& text, std::string* problem);

}  // namespace orvane::iotrace
