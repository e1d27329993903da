#include "iotrace/call_text.h"

#include "abi/gpib_codes.h"

namespace orvane::iotrace {
namespace {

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

}  // namespace

std::span<const CodeName> statusBitNames() { return kStatusBits; }
std::span<const CodeName> errorCodeNames() { return kErrors; }

bool appendBitNames(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  bool first = true;
  for (const CodeName& b : bits)
    if (ibsta & b.value) {
      if (!first) out += ' ';
      out += b.name;
      first = false;
    }
  return !first;
}

void appendBitNamesJson(std::string& out, std::int32_t ibsta, std::span<const CodeName> bits) {
  bool first = true;
  for (const CodeName& b : bits)
    if (ibsta & b.value) {
      out += first ? "\"" : ",\"";
      out += b.name;
      out += '"';
      first = false;
    }
}

bool appendErrorName(std::string& out, std::int32_t iberr, std::span<const CodeName> errors) {
  bool named = false;
  for (const CodeName& e : errors)
    if (e.value == iberr) {
      if (named) out += '/';
      out += e.name;
      named = true;
    }
  return named;
}

namespace {
bool plainInQuotes(std::uint8_t c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }
}  // namespace

void appendQuoted(std::string& out, const std::uint8_t* bytes, std::size_t count, Escape escape) {
  out += '"';
  for (std::size_t i = 0; i < count; ++i) {
    // A run of bytes that stand for themselves, in one piece.
    std::size_t plain = i;
    while (plain < count && plainInQuotes(bytes[plain])) ++plain;
    out.append(reinterpret_cast<const char*>(bytes + i), plain - i);
    if (plain == count) break;
    i = plain;
    const std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') out.append("\\n", 2);
    else if (c == '\r') out.append("\\r", 2);
    else if (c == '\t') out.append("\\t", 2);
    else {
      if (escape == Escape::Hex) out.append("\\x", 2);
      else out.append("\\u00", 4);
      out += kLowerDigits[c >> 4];
      out += kLowerDigits[c & 15];
    }
  }
  out += '"';
}

bool printableText(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if ((b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b > 0x7E) return false;
  }
  return true;
}

}  // namespace orvane::iotrace
