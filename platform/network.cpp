/*
 * Splits an address text into host and port without touching the network.
 */
#include <charconv>

#include "platform/network.h"

namespace orvane::platform {

bool splitHostPort(const std::string& text, std::string& host, int& port) {
  // The last colon splits, so "::1:80" gives host "::1", which the later colon check rejects.
  const std::size_t colon = text.rfind(':');
  const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
  host = colon == std::string::npos ? std::string() : text.substr(0, colon);
  // Five digits hold 65535 and cannot overflow an int.
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0 || value > 65535) return false;
  if (host.find(':') != std::string::npos) return false;
  port = value;
  return true;
}

}  // namespace orvane::platform
