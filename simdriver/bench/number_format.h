// Numbers as instruments write and read them: a checked printf-style format
// for responses, and the decimal forms IEEE 488.2 accepts in commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::sim {

struct NumberFormat {
  std::string printfFormat = "%g";  // exactly one conversion of a double (or long long for d/i)
  bool integer = false;
};

// A format with one %e/%E/%f/%F/%g/%G/%d/%i conversion (flags, width, precision)
// and any text around it ("%%" for a percent sign); nullopt otherwise.
std::optional<NumberFormat> parseNumberFormat(std::string_view text);
std::string formatNumber(const NumberFormat& format, double value);

// A decimal number, nothing else: [+-]digits[.digits][E[+-]digits].
std::optional<double> parseDecimal(std::string_view text);

// A decimal number and the suffix after it, blanks between allowed:
// "1500mV" and "1.5 V" (the suffix in capitals, empty when none).
struct SuffixedDecimal {
  double value = 0;
  std::string suffix;
};
std::optional<SuffixedDecimal> parseSuffixedDecimal(std::string_view text);

// The value of a number with a suffix of `unit` (both in capitals): the
// unit alone leaves it, "MV" of "V" is a thousandth (IEEE 488.2 multipliers
// EX PE T G MA K M U N P F A, ignoring case; MHZ and MOHM are mega).
// Nullopt when the suffix is not [multiplier]unit.
std::optional<double> scaleBySuffix(double value, std::string_view suffix, std::string_view unit);

}  // namespace orvane::sim
