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

}  // namespace orvane::sim
