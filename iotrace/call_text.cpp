/*
 * Turns status words, error codes and raw bytes into the pieces of text a rendered call is made
 * of. Each layout is written once, against a LineWriter; the std::string overloads at the end run
 * the same code through onString, which makes a writer for the string and flushes it. The layouts
 * take their names from a span the caller passes and do not read the two tables here themselves.
 */
#include "iotrace/call_text.h"

#include <array>
#include <type_traits>

#include "abi/gpib_codes.h"

namespace orvane::iotrace {
namespace {

// Names come out in this order, because the layouts walk the span from front to back.
constexpr CodeName kStatusBits[] = {
    {gpib::ERR, "ERR"},   {gpib::TIMO, "TIMO"}, {gpib::END, "END"},   {gpib::SRQI, "SRQI"}, {gpib::RQS, "RQS"},
    {gpib::CMPL, "CMPL"}, {gpib::LOK, "LOK"},   {gpib::REM, "REM"},   {gpib::CIC, "CIC"},   {gpib::ATN, "ATN"},
    {gpib::TACS, "TACS"}, {gpib::LACS, "LACS"}, {gpib::DTAS, "DTAS"}, {gpib::DCAS, "DCAS"}};

constexpr CodeName kErrors[] = {{gpib::EDVR, "EDVR"}, {gpib::ECIC, "ECIC"}, {gpib::ENOL, "ENOL"}, {gpib::EADR, "EADR"},
                                {gpib::EARG, "EARG"}, {gpib::ESAC, "ESAC"}, {gpib::EABO, "EABO"}, {gpib::ENEB, "ENEB"},
                                {gpib::EDMA, "EDMA"}, {gpib::EOIP, "EOIP"}, {gpib::ECAP, "ECAP"}, {gpib::EFSO, "EFSO"},
                                {gpib::EBUS, "EBUS"}, {gpib::ESTB, "ESTB"}, {gpib::ESRQ, "ESRQ"}, {gpib::ETAB, "ETAB"},
                                {gpib::ELCK, "ELCK"}, {gpib::EARM, "EARM"}, {gpib::EHDL, "EHDL"}, {gpib::ECFG, "ECFG"},
                                {gpib::EWIP, "EWIP"}, {gpib::ERST, "ERST"}, {gpib::EPWR, "EPWR"}};

// What a function on a LineWriter writes, appended to a string.
template <class Write>
auto onString(std::string& out, Write&& write) {
  LineWriter writer(out);
  if constexpr (std::is_void_v<decltype(write(writer))>) {
    write(writer);
    writer.flush();
  } else {
    // Held across the flush: the last of the text reaches the string only there, and the writer
    // must be empty when it is destroyed.
    const auto result = write(writer);
    writer.flush();
    return result;
  }
}

}  // namespace

void LineWriter::flush() {
  out_.append(buffer_, static_cast<std::size_t>(at_ - buffer_));
  at_ = buffer_;
}

// Flushing first keeps the text in order. Up to 1024 bytes then fit the empty buffer, so append
// does not come back here; a longer text goes straight to the string.
void LineWriter::appendLong(const char* text, std::size_t count) {
  flush();
  if (count > kRoom) out_.append(text, count);
  else append(text, count);
}

std::span<const CodeName> statusBitNames() { return kStatusBits; }
std::span<const CodeName> errorCodeNames() { return kErrors; }

bool appendBitNames(LineWriter& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  bool first = true;
  for (const CodeName& b : bits)
    if (ibsta & b.value) {
      if (!first) out += ' ';
      out += b.name;
      first = false;
    }
  return !first;
}

// Writes no brackets, and nothing at all when no listed bit is set. Names go out unescaped, so
// they must hold no quote or backslash.
void appendBitNamesJson(LineWriter& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  bool first = true;
  for (const CodeName& b : bits)
    if (ibsta & b.value) {
      if (first) out += '"';
      else out.append(",\"", 2);
      out += b.name;
      out += '"';
      first = false;
    }
}

bool appendErrorName(LineWriter& out, std::int32_t iberr, std::span<const CodeName> errors) {
  bool named = false;
  // The scan goes on after a match, since a span may list one value under several names.
  for (const CodeName& e : errors)
    if (e.value == iberr) {
      if (named) out += '/';
      out += e.name;
      named = true;
    }
  return named;
}

namespace {

// How a byte stands in quotes: 0 for itself, the letter after a backslash
// for the short escapes, 'x' for an escape by number.
constexpr auto kQuotedAs = [] {
  std::array<char, 256> as{};
  for (std::size_t c = 0; c < as.size(); ++c) as[c] = c >= 0x20 && c <= 0x7E ? 0 : 'x';
  // Set after the loop, which has marked the quote and backslash as plain and the three control
  // characters as 'x'.
  as['"'] = '"';
  as['\\'] = '\\';
  as['\n'] = 'n';
  as['\r'] = 'r';
  as['\t'] = 't';
  return as;
}();

}  // namespace

void appendQuoted(LineWriter& out, const std::uint8_t* bytes, std::size_t count, Escape escape) {
  out += '"';
  // The longest a byte becomes: "\u00XX".
  writeEach(out, bytes, count, 6, [escape](char* at, std::uint8_t c) {
    const char as = kQuotedAs[c];
    if (as == 0) {
      *at = static_cast<char>(c);
      return at + 1;
    }
    at[0] = '\\';
    if (as != 'x') {
      at[1] = as;
      return at + 2;
    }
    if (escape == Escape::Hex) {
      at[1] = 'x';
      return writeHexByte(at + 2, c);
    }
    at[1] = 'u';
    at[2] = '0';
    at[3] = '0';
    return writeHexByte(at + 4, c);
  });
  out += '"';
}

// True for no bytes at all.
bool printableText(const std::uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, printableTextByte);
}

bool appendBitNames(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  // `w` is a LineWriter, so this picks the other overload and does not call itself.
  return onString(out, [&](LineWriter& w) { return appendBitNames(w, ibsta, bits); });
}

void appendBitNamesJson(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  onString(out, [&](LineWriter& w) { appendBitNamesJson(w, ibsta, bits); });
}

bool appendErrorName(std::string& out, std::int32_t iberr, std::span<const CodeName> errors) {
  return onString(out, [&](LineWriter& w) { return appendErrorName(w, iberr, errors); });
}

void appendQuoted(std::string& out, const std::uint8_t* bytes, std::size_t count, Escape escape) {
  onString(out, [&](LineWriter& w) { appendQuoted(w, bytes, count, escape); });
}

}  // namespace orvane::iotrace
