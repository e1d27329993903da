// The texts of a call's arguments and types, as the call report shows them.
#include "host/script/interpreter_parts.h"
#include <cstdio>
#include "host/script/builtins.h"

namespace orvane::script {

// The "?" is reached only by a value outside the three enumerators. The words are string literals,
// so the pointer stays valid and nobody frees it.
const char* typeWord(host::ValueType type) {
  switch (type) {
    case host::ValueType::Integer: return "Integer";
    case host::ValueType::String: return "String";
    case host::ValueType::MemoryBlock: return "MemoryBlock";
  }
  return "?";
}

ValueType scriptType(host::ValueType type) {
  switch (type) {
    case host::ValueType::Integer: return ValueType::Integer;
    case host::ValueType::String: return ValueType::String;
    case host::ValueType::MemoryBlock: return ValueType::MemoryBlock;
  }
  return ValueType::Nil;
}

// A short text of a value as it was passed, for the call report.
std::string argumentText(const Value& value) {
  // Blocks and arrays are shown by their size alone, an object by its class name, so a large value
  // still gives a short text.
  switch (value.type) {
    case ValueType::Integer: return decimalText(value.integer);
    case ValueType::String: {
      std::string text = "\"";
      const std::string_view bytes = value.string.bytes();
      constexpr std::size_t kShown = 40;
      // The limit counts bytes of the string, not characters written: 40 control bytes come out as
      // 160 characters. Going through unsigned char keeps a byte such as 0xE9 from turning
      // negative and printing as more than two hex digits.
      for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '"') text += "\"\"";
        else if (c >= 32 && c < 127) text += static_cast<char>(c);
        else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          text += escaped;
        }
      }
      // A string of exactly 40 bytes is shown whole; from 41 on, the dots stand inside the closing
      // quote.
      if (bytes.size() > kShown) text += "...";
      return text + "\"";
    }
    case ValueType::MemoryBlock: return "MemoryBlock(" + std::to_string(value.block->bytes().size()) + ")";
    case ValueType::Object: return value.object->definition().name;
    case ValueType::Nil: return "Nil";
    case ValueType::Double:
    case ValueType::Single: return doubleText(value.real);
    case ValueType::Boolean: return value.integer != 0 ? "True" : "False";
    case ValueType::Array: return "array(" + std::to_string(value.array->items.size()) + ")";
  }
  return "?";
}

}  // namespace orvane::script
