// The pieces every rendering of a driver call is made of: the call with its
// arguments and result, numbers in decimal and hex, status words with the
// names of their bits and errors, bytes quoted. The trace's text line and
// JSON form and the host's call report are laid out from these, so a call
// reads the same wherever it is shown.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "abi/invariant.h"

namespace orvane::iotrace {

// A status bit or an error code and its name.
struct CodeName {
  std::int32_t value;
  std::string_view name;
};

// The GPIB vocabulary's names: the ibsta bits from ERR down, and the iberr codes.
std::span<const CodeName> statusBitNames();
std::span<const CodeName> errorCodeNames();

// The records are formatted without the C library's formatting or locale: a
// recorded call must cost next to nothing.
inline constexpr char kUpperDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerDigits[] = "0123456789abcdef";
// Every byte's two lower-case hex digits, at twice the byte's value.
inline constexpr auto kLowerHexPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kLowerDigits[b >> 4];
    pairs[2 * b + 1] = kLowerDigits[b & 15];
  }
  return pairs;
}();
// Writes the byte's two lower-case hex digits at `at`; returns their end.
inline char* writeHexByte(char* at, std::uint8_t byte) {
  std::memcpy(at, &kLowerHexPairs[2 * std::size_t{byte}], 2);
  return at + 2;
}

// A line laid out through a pointer into the writer's own buffer, which goes
// to the string when full and when the line is done (flush). A piece costs a
// comparison and a few stores rather than a call into the string, which in
// the 32-bit Windows build costs more than most pieces do. Every rendering
// below writes through one; the functions on a std::string wrap them.
class LineWriter {
 public:
  // The most one piece asks room for at a time; longer texts go in pieces.
  static constexpr std::size_t kRoom = 1024;

  explicit LineWriter(std::string& out) noexcept : out_(out) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Only an exception leaves bytes in the buffer: a writer is flushed when its line is laid out.
  ~LineWriter() { ORVANE_INVARIANT(at_ == buffer_ || std::uncaught_exceptions() > 0); }

  // Where `count` more bytes (at most kRoom) can be written; hand the end of
  // what was written to wrote(). Text written there and not yet handed over
  // is lost at the next call that makes room.
  char* room(std::size_t count) {
    ORVANE_INVARIANT(count <= kRoom);
    if (count > roomAfter(at_)) flush();
    return at_;
  }
  // How many bytes fit after `at`, a position room() gave.
  std::size_t roomAfter(const char* at) const { return static_cast<std::size_t>(buffer_ + kRoom - at); }
  void wrote(char* end) {
    ORVANE_INVARIANT(end >= at_ && end <= buffer_ + kRoom);
    at_ = end;
  }

  void append(const char* text, std::size_t count) {
    if (count > roomAfter(at_)) return appendLong(text, count);
    copy(at_, text, count);
    at_ += count;
  }
  LineWriter& operator+=(char c) {
    *room(1) = c;
    ++at_;
    return *this;
  }
  LineWriter& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  // The bytes written so far, to the string.
  void flush();

  // A call of the C library's memcpy costs more than a short copy does (under
  // Wine, ten times more): names and numbers up to 16 bytes long are copied
  // in two moves of a fixed size, overlapping, which the compiler writes out.
  static void copy(char* to, const char* from, std::size_t count) {
    if (count > 16) {
      std::memcpy(to, from, count);
    } else if (count >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }

 private:
  void appendLong(const char* text, std::size_t count);
  std::string& out_;
  char* at_ = buffer_;
  char buffer_[kRoom];
};

// Each byte of `bytes` written by `each(at, byte)`, which writes at most
// `most` characters at `at` and returns their end; as many at a time as the
// writer has room for.
template <class Each>
void writeEach(LineWriter& out, const std::uint8_t* bytes, std::size_t count, std::size_t most, Each&& each) {
  while (count > 0) {
    char* at = out.room(most);
    const std::size_t fit = std::min(count, out.roomAfter(at) / most);
    for (std::size_t i = 0; i < fit; ++i) at = each(at, bytes[i]);
    out.wrote(at);
    bytes += fit;
    count -= fit;
  }
}

// The longest decimal number: "-9223372036854775808".
inline constexpr std::size_t kMaxDecimal = 20;

// Writes the number at `at` (kMaxDecimal characters at most) and returns the end.
inline char* writeDecimal(char* at, std::int64_t value) {
  // Nearly every number of a record fits 32 bits, which a 32-bit build
  // converts many times faster than a 64-bit number.
  return value >= INT32_MIN && value <= INT32_MAX
             ? std::to_chars(at, at + kMaxDecimal, static_cast<std::int32_t>(value)).ptr
             : std::to_chars(at, at + kMaxDecimal, value).ptr;
}

inline void appendDecimal(LineWriter& out, std::int64_t value) {
  out.wrote(writeDecimal(out.room(kMaxDecimal), value));
}
inline void appendDecimal(std::string& out, std::int64_t value) {
  char text[kMaxDecimal];
  out.append(text, writeDecimal(text, value));
}

// How a hex number is written: "0x2100" as the trace writes it, "&h2100" as a script does.
enum class HexNotation { C, Basic };
// The longest hex number: a prefix and 16 digits.
inline constexpr std::size_t kMaxHex = 18;

// The notation's prefix and at least `digits` (up to 16) upper-case hex
// digits of the value as an unsigned 64-bit number, at `at` (kMaxHex
// characters at most); returns the end.
inline char* writeHex(char* at, std::int64_t value, int digits, HexNotation notation = HexNotation::C) {
  auto bits = static_cast<std::uint64_t>(value);
  int count = 1;
  while (count < 16 && (bits >> (4 * count)) != 0) ++count;
  count = std::max(count, std::min(digits, 16));
  *at++ = notation == HexNotation::C ? '0' : '&';
  *at++ = notation == HexNotation::C ? 'x' : 'h';
  for (int i = count - 1; i >= 0; --i) *at++ = kUpperDigits[(bits >> (4 * i)) & 15];
  return at;
}

inline void appendHex(LineWriter& out, std::int64_t value, int digits, HexNotation notation = HexNotation::C) {
  out.wrote(writeHex(out.room(kMaxHex), value, digits, notation));
}
inline void appendHex(std::string& out, std::int64_t value, int digits, HexNotation notation = HexNotation::C) {
  char text[kMaxHex];
  out.append(text, writeHex(text, value, digits, notation));
}

// The names of the bits set in ibsta, in the order of `bits`, each after a space but the first: "END CMPL";
// false when none is set.
bool appendBitNames(LineWriter& out, std::int32_t ibsta, std::span<const CodeName> bits);
bool appendBitNames(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits);
// The same as the members of a JSON list: "\"END\",\"CMPL\"".
void appendBitNamesJson(LineWriter& out, std::int32_t ibsta, std::span<const CodeName> bits);
void appendBitNamesJson(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits);
// Every name of the code, joined by '/' ("WCFG/ECFG"); false, and nothing appended, when it has none.
bool appendErrorName(LineWriter& out, std::int32_t iberr, std::span<const CodeName> errors);
bool appendErrorName(std::string& out, std::int32_t iberr, std::span<const CodeName> errors);

// Bytes in double quotes with \n \r \t \" \\ escapes; every other byte outside
// printable ASCII as \xNN (the text lines) or \u00NN (JSON).
enum class Escape { Hex, Unicode };
void appendQuoted(LineWriter& out, const std::uint8_t* bytes, std::size_t count, Escape escape);
void appendQuoted(std::string& out, const std::uint8_t* bytes, std::size_t count, Escape escape);
// Whether the byte is printable ASCII or \n \r \t, and whether every byte is: such bytes read as text once quoted.
constexpr bool printableTextByte(std::uint8_t b) {
  return (b >= 0x20 && b <= 0x7E) || b == '\n' || b == '\r' || b == '\t';
}
bool printableText(const std::uint8_t* bytes, std::size_t count);

// The call as both renderings begin it: "ibwrt(ud=32, data=\"*IDN?\\n\", count=6) = 0x0100".
// appendArgument(out, i) writes argument i; appendResult(out), when there is a result, writes it.
// `out` is a std::string or a LineWriter.
template <class Out, class AppendArgument, class AppendResult>
void appendCall(Out& out, std::string_view name, std::size_t argumentCount, AppendArgument&& appendArgument,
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
