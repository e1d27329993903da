// The members of a MemoryBlock: Size, and little-endian values at byte offsets.
#include <cstring>
#include <optional>

#include "host/script/builtins.h"
#include "host/script/interpreter_parts.h"
#include "host/script/words.h"

namespace orvane::script {

enum class BlockValue { Byte, UInt16, Int32, StringValue };

// A value's place in a block once its range has been checked. `at` points at the block's own
// bytes, so writes through it change the block directly. For StringValue the width is the length
// the script gave.
struct Interpreter::BlockPlace {
  BlockValue kind;
  std::uint8_t* at;
  std::size_t width;
};

namespace {

// The second part is the width in bytes. For StringValue the 0 only stands in until placeInBlock
// takes the length from the script's second argument.
std::optional<std::pair<BlockValue, std::size_t>> blockValue(std::string_view member) {
  if (isWordText(member, "byte") || isWordText(member, "uint8value"))
    return std::pair{BlockValue::Byte, std::size_t{1}};
  if (isWordText(member, "uint16value")) return std::pair{BlockValue::UInt16, std::size_t{2}};
  if (isWordText(member, "int32value")) return std::pair{BlockValue::Int32, std::size_t{4}};
  if (isWordText(member, "stringvalue")) return std::pair{BlockValue::StringValue, std::size_t{0}};
  return std::nullopt;
}

}  // namespace

// Finds the type and argument count from the name alone, without a block. On false neither output
// is written. The counts must agree with `wanted` in placeInBlock.
bool memoryBlockValueMember(std::string_view name, ValueType* type, std::size_t* arguments) {
  const auto value = blockValue(name);
  if (!value) return false;
  const bool isString = value->first == BlockValue::StringValue;
  *type = isString ? ValueType::String : ValueType::Integer;
  *arguments = isString ? 2 : 1;
  return true;
}

Interpreter::BlockPlace Interpreter::placeInBlock(const Expression& member, MemoryBlockHolder& block) {
  const auto value = blockValue(member.text);
  if (!value) fail(member, "a MemoryBlock has no member '" + member.text + "'");
  const std::size_t wanted = value->first == BlockValue::StringValue ? 2 : 1;
  if (member.arguments.size() != wanted) fail(member, takesArguments(member.text, wanted, member.arguments.size()));
  const std::int32_t offset = integerOf(*member.arguments[0], "a MemoryBlock offset");
  // Held in 64 bits so that offset + width cannot overflow: 2147483647 + 4 is 2147483651, more
  // than 32 signed bits can hold.
  std::int64_t width = static_cast<std::int64_t>(value->second);
  if (value->first == BlockValue::StringValue) {
    width = integerOf(*member.arguments[1], "the length of StringValue");
    if (width < 0) fail(*member.arguments[1], "StringValue cannot take " + std::to_string(width) + " bytes");
  }
  const std::span<std::uint8_t> bytes = block.bytes();
  // In a block of 8 bytes an Int32Value at offset 4 passes (4 + 4 = 8) and at 5 fails (9 > 8). A
  // StringValue of length 0 may still stand at offset 8.
  if (offset < 0 || offset + width > static_cast<std::int64_t>(bytes.size()))
    fail(*member.arguments[0], "MemoryBlock offset " + decimalText(offset) + " is out of range: " + member.text +
                                   " needs " + std::to_string(width) + " byte" + (width == 1 ? "" : "s") +
                                   " there and the block has " + std::to_string(bytes.size()));
  return BlockPlace{value->first, bytes.data() + offset, static_cast<std::size_t>(width)};
}

Value Interpreter::memoryBlockMember(const Expression& expression, MemoryBlockHolder& block) {
  if (isWordText(expression.text, "size")) {
    if (expression.hasParentheses) fail(expression, "Size takes no arguments");
    return Value::ofInteger(static_cast<std::int32_t>(block.bytes().size()));
  }
  const BlockPlace place = placeInBlock(expression, block);
  const std::uint8_t* at = place.at;
  switch (place.kind) {
    case BlockValue::Byte: return Value::ofInteger(at[0]);
    // The low byte comes first: bytes 34 12 (hex) give 0x1234, or 4660. The result is never
    // negative.
    case BlockValue::UInt16: return Value::ofInteger(at[0] | (at[1] << 8));
    case BlockValue::Int32: {
      std::uint32_t v = 0;
      // Runs from the highest byte down, unsigned so that no shift meets a sign bit: FE FF FF FF
      // becomes 0xFFFFFFFE, which is -2.
      for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
      return Value::ofInteger(static_cast<std::int32_t>(v));
    }
    case BlockValue::StringValue:
      return Value::ofString(StringRef::fromBytes(std::string_view(reinterpret_cast<const char*>(at), place.width)));
  }
  return Value();
}

void Interpreter::assignMemoryBlockMember(const Expression& target, MemoryBlockHolder& block, const Value& value) {
  // Refused here because placeInBlock does not know Size and would report that there is no such
  // member.
  if (isWordText(target.text, "size")) fail(target, "the Size of a MemoryBlock is fixed when it is made");
  const BlockPlace place = placeInBlock(target, block);
  if (place.kind == BlockValue::StringValue) {
    if (value.type != ValueType::String) fail(target, "StringValue takes a String, not " + describeType(value.type));
    // The lengths must match exactly, with no padding or cutting: "abc" given to StringValue(0, 4)
    // fails.
    if (place.width != value.string.bytes().size())
      fail(*target.arguments[1], "StringValue of " + std::to_string(place.width) + " bytes is given " +
                                     std::to_string(value.string.bytes().size()));
    if (place.width > 0) std::memcpy(place.at, value.string.bytes().data(), place.width);
    return;
  }
  if (value.type != ValueType::Integer)
    fail(target, target.text + " takes an Integer, not " + describeType(value.type));
  const auto v = static_cast<std::uint32_t>(value.integer);
  // Low byte first, and bits beyond the width are dropped: 300 stored as a Byte leaves 44, and -1
  // stored as a UInt16Value leaves FF FF.
  for (std::size_t i = 0; i < place.width; ++i) place.at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace orvane::script
