/*
 * Checks printf-style formats before they are used, writes numbers through them, and reads decimal
 * numbers strictly. parseNumberFormat rebuilds the format as it reads it and records in `integer`
 * which argument type the conversion takes; formatNumber depends on that flag to pass snprintf a
 * matching argument.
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

// Stops after `most` digits. A result equal to `at` means that no digit was there, which callers
// use to refuse an empty precision or exponent.
std::size_t skipDigits(std::string_view text, std::size_t at, std::size_t most) {
  std::size_t count = 0;
  while (at < text.size() && isDigit(text[at]) && count < most) ++at, ++count;
  return at;
}

}  // namespace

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
    // At most two digits of width: in "%100f" the second '0' is then taken for the conversion
    // character, and the format is refused.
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
      // formatNumber passes a long long here, so "%5d" has to become "%5lld".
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
    // llround has no defined result outside the range of long long, so values are held to 9.0e18
    // either way, just inside 2^63; NaN and infinities are written as 0.
    double limited = std::isfinite(value) ? std::fmax(std::fmin(value, 9.0e18), -9.0e18) : 0.0;
    length =
        std::snprintf(text, sizeof text, format.printfFormat.c_str(), static_cast<long long>(std::llround(limited)));
  } else {
    length = std::snprintf(text, sizeof text, format.printfFormat.c_str(), value);
  }
  if (length < 0) return {};
  // snprintf returns the length the whole text needed, not what it stored: "%f" of 1e300 asks for
  // over 300 characters, of which the first 127 are kept.
  return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

std::optional<double> parseDecimal(std::string_view text) {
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
  // "5." and ".5" pass, a lone "." does not.
  if (integerDigits + fractionDigits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = at;
    at = skipDigits(text, at, text.size());
    if (at == exponent) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  std::string copy(text);
  double value = std::strtod(copy.c_str(), nullptr);
  // "1e999" is well formed but overflows to infinity, so it is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace orvane::sim
