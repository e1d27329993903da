/*
 * Converts between doubles and the text instruments exchange. A bench's format string goes through
 * parseNumberFormat, which yields a NumberFormat that formatNumber can hand to snprintf. In the
 * other direction decimalEnd finds where a number stops, strtod gives its value, and what follows
 * becomes a suffix that scaleBySuffix turns into a power of ten. Text that does not parse and
 * values that are not finite come back as nullopt.
 */
#include "simdriver/bench/number_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::sim {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t at, std::size_t most) {
  std::size_t count = 0;
  while (at < text.size() && isDigit(text[at]) && count < most) ++at, ++count;
  return at;
}

}  // namespace

// Copies the text and rewrites its conversion on the way: "%5.2f V" stays as it is, "%03d" becomes
// "%03lld" to fit the long long that formatNumber passes. A second conversion is refused because
// there is one argument for it to print.
std::optional<NumberFormat> parseNumberFormat(std::string_view text) {
  if (text.size() > 40) return std::nullopt;
  NumberFormat format;
  format.printfFormat.clear();
  bool seenConversion = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    format.printfFormat += c;
    if (c != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      format.printfFormat += '%';
      ++i;
      continue;
    }
    if (seenConversion) return std::nullopt;
    std::size_t at = i + 1;
    while (at < text.size() && std::strchr("-+ #0", text[at]) != nullptr) ++at;
    // Width and precision take at most two digits. In "%100f" the third digit stands where the
    // conversion letter is expected, so the format is refused.
    at = skipDigits(text, at, 2);
    if (at < text.size() && text[at] == '.') {
      std::size_t digits = at + 1;
      at = skipDigits(text, digits, 2);
      if (at == digits) return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;
    char conversion = text[at];
    format.printfFormat.append(text.substr(i + 1, at - i - 1));
    if (std::strchr("eEfFgG", conversion) != nullptr) {
      format.printfFormat += conversion;
    } else if (conversion == 'd' || conversion == 'i') {
      format.printfFormat += "lld";
      format.integer = true;
    } else {
      return std::nullopt;
    }
    seenConversion = true;
    i = at;
  }
  if (!seenConversion) return std::nullopt;
  return format;
}

std::string formatNumber(const NumberFormat& format, double value) {
  char text[128];
  int length;
  if (format.integer) {
    // 9.0e18 lies just below the largest long long, so llround stays in range; NaN and the
    // infinities print as 0.
    double limited = std::isfinite(value) ? std::fmax(std::fmin(value, 9.0e18), -9.0e18) : 0.0;
    length =
        std::snprintf(text, sizeof text, format.printfFormat.c_str(), static_cast<long long>(std::llround(limited)));
  } else {
    length = std::snprintf(text, sizeof text, format.printfFormat.c_str(), value);
  }
  if (length < 0) return {};
  // snprintf returns the length the full text would have had, so %f of 1e300 reports more than the
  // buffer holds and is cut to 127 characters.
  return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

namespace {

// Where a decimal number at the start of `text` ends, or npos when none starts there.
std::size_t decimalEnd(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = at;
  at = skipDigits(text, at, text.size());
  std::size_t integerDigits = at - mantissa;
  std::size_t fractionDigits = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t fraction = at + 1;
    at = skipDigits(text, fraction, text.size());
    fractionDigits = at - fraction;
  }
  // Digits on one side of the point are enough: "5." and ".5" are numbers, "." and "+" are not.
  if (integerDigits + fractionDigits == 0) return std::string_view::npos;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t digitsEnd = skipDigits(text, exponent, text.size());
    // Without digits the E is no exponent; a number ending there is then malformed or has a suffix.
    if (digitsEnd == exponent) return at;
    at = digitsEnd;
  }
  return at;
}

std::optional<double> decimalValue(std::string_view text) {
  std::string copy(text);
  double value = std::strtod(copy.c_str(), nullptr);
  // strtod turns an overflow such as 1E999 into infinity, which is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
  // npos differs from the size of the text, so text that starts no number, the empty one included,
  // fails here as well.
  if (decimalEnd(text) != text.size()) return std::nullopt;
  return decimalValue(text);
}

std::optional<SuffixedDecimal> parseSuffixedDecimal(std::string_view text) {
  const std::size_t end = decimalEnd(text);
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t at = end;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  SuffixedDecimal parsed;
  for (; at < text.size(); ++at) {
    if (!isLetter(text[at])) return std::nullopt;
    parsed.suffix += static_cast<char>(text[at] >= 'a' ? text[at] - 'a' + 'A' : text[at]);
  }
  const auto value = decimalValue(text.substr(0, end));
  if (!value) return std::nullopt;
  parsed.value = *value;
  return parsed;
}

std::optional<double> scaleBySuffix(double value, std::string_view suffix, std::string_view unit) {
  if (unit.empty() || suffix.size() < unit.size() || suffix.substr(suffix.size() - unit.size()) != unit)
    return std::nullopt;
  const std::string_view prefix = suffix.substr(0, suffix.size() - unit.size());
  struct Multiplier {
    std::string_view prefix;
    int exponent;
  };
  static constexpr Multiplier multipliers[] = {{"", 0},    {"EX", 18}, {"PE", 15}, {"T", 12}, {"G", 9},
                                               {"MA", 6},  {"K", 3},   {"M", -3},  {"U", -6}, {"N", -9},
                                               {"P", -12}, {"F", -15}, {"A", -18}};
  // Set before the table is searched: the loop takes a row only while this is empty, so 2 MHZ is
  // 2e6 while 2 MV is 0.002.
  std::optional<int> exponent;
  // M is milli, ignoring case, but MHZ and MOHM are mega.
  if (prefix == "M" && (unit == "HZ" || unit == "OHM")) exponent = 6;
  for (const Multiplier& m : multipliers)
    if (!exponent && m.prefix == prefix) exponent = m.exponent;
  if (!exponent) return std::nullopt;
  // Dividing by an exact power of ten keeps 1500mV at exactly 1.5.
  const double scaled = *exponent >= 0 ? value * std::pow(10.0, *exponent) : value / std::pow(10.0, -*exponent);
  // A finite number can still overflow by its multiplier, as 1E300 with EX does.
  if (!std::isfinite(scaled)) return std::nullopt;
  return scaled;
}

}  // namespace orvane::sim
