// The pieces every rendering of a driver call is made of: the call with its
// arguments and result, numbers in decimal and hex, status words with the
// names of their bits and errors, bytes quoted. The trace's text line and
// JSON form and the host's call report are laid out from these, so a call
// reads the same wherever it is shown.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane::iotrace {

// A status bit or an error code and its name.
struct CodeName {
  std::int32_t value;
  std::string_view name;
};

// The GPIB vocabulary's names: the ibsta bits from ERR down, and the iberr codes.
std::span<const CodeName> statusBitNames();
std::span<const CodeName> errorCodeNames();

// The records are formatted by appending to one string, without the C
// library's formatting or locale: a recorded call must cost next to nothing.
inline constexpr char kUpperDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerDigits[] = "0123456789abcdef";

// Inline, as the trace formats every record with them.
inline void appendDecimal(std::string& out, std::int64_t value) {
  char text[24];
  // Nearly every number of a record fits 32 bits, which a 32-bit build
  // converts many times faster than a 64-bit number.
  const auto end = value >= INT32_MIN && value <= INT32_MAX
                       ? std::to_chars(text, text + sizeof text, static_cast<std::int32_t>(value)).ptr
                       : std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// How a hex number is written: "0x2100" as the trace writes it, "&h2100" as a script does.
enum class HexNotation { C, Basic };
// The notation's prefix and at least `digits` upper-case hex digits of the value as an unsigned 64-bit number.
inline void appendHex(std::string& out, std::int64_t value, int digits, HexNotation notation = HexNotation::C) {
  auto bits = static_cast<std::uint64_t>(value);
  char text[16];
  int count = 0;
  do {
    text[count++] = kUpperDigits[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  out.append(notation == HexNotation::C ? "0x" : "&h", 2);
  if (count < digits) out.append(static_cast<std::size_t>(digits - count), '0');
  while (count > 0) out += text[--count];
}

// The names of the bits set in ibsta, in the order of `bits`, each after a space but the first: "END CMPL";
// false when none is set.
bool appendBitNames(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits);
// The same as the members of a JSON list: "\"END\",\"CMPL\"".
void appendBitNamesJson(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits);
// Every name of the code, joined by '/' ("WCFG/ECFG"); false, and nothing appended, when it has none.
bool appendErrorName(std::string& out, std::int32_t iberr, std::span<const CodeName> errors);

// Bytes in double quotes with \n \r \t \" \\ escapes; every other byte outside
// printable ASCII as \xNN (the text lines) or \u00NN (JSON).
enum class Escape { Hex, Unicode };
void appendQuoted(std::string& out, const std::uint8_t* bytes, std::size_t count, Escape escape);
// Whether every byte is printable ASCII or \n \r \t: such bytes read as text once quoted.
bool printableText(const std::uint8_t* bytes, std::size_t count);

// The call as both renderings begin it: "ibwrt(ud=32, data=\"*IDN?\\n\", count=6) = 0x0100".
// appendArgument(out, i) writes argument i; appendResult(out), when there is a result, writes it.
template <class AppendArgument, class AppendResult>
void appendCall(std::string& out, std::string_view name, std::size_t argumentCount, AppendArgument&& appendArgument,
                bool hasResult, AppendResult&& appendResult) {
  out += name;
  out += '(';
  for (std::size_t i = 0; i < argumentCount; ++i) {
    if (i) out.append(", ", 2);
    appendArgument(out, i);
  }
  out += ')';
  if (hasResult) {
    out.append(" = ", 3);
    appendResult(out);
  }
}

}  // namespace orvane::iotrace
