#include "iotrace/wall_clock.h"

#include <cstdint>
#include <cstring>

namespace orvane::iotrace {

std::string wallTimeNow() {
  std::string text;
  appendWallTime(text, std::chrono::system_clock::now());
  return text;
}

void appendWallTime(std::string& out, std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(at);
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // The time of day in 32-bit numbers, which a 32-bit build divides many
  // times faster than 64-bit ones.
  const std::int64_t sinceMidnight = (now - day).count();
  const auto second = static_cast<std::uint32_t>(sinceMidnight / 1000000);
  const auto micro = static_cast<std::uint32_t>(sinceMidnight - std::int64_t{second} * 1000000);
  // Two digits at a time, from a table of them all.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char text[] = "0000-00-00T00:00:00.000000Z";
  auto pair = [&](std::size_t at, std::uint32_t value) { std::memcpy(text + at, kPairs + 2 * value, 2); };
  // Each field as many low digits as it has room for (a year beyond 9999 has its last four).
  const auto year = static_cast<std::uint32_t>(static_cast<int>(date.year())) % 10000;
  pair(0, year / 100);
  pair(2, year % 100);
  pair(5, static_cast<unsigned>(date.month()) % 100);
  pair(8, static_cast<unsigned>(date.day()) % 100);
  pair(11, second / 3600);
  pair(14, second / 60 % 60);
  pair(17, second % 60);
  pair(20, micro / 10000);
  pair(22, micro / 100 % 100);
  pair(24, micro % 100);
  out.append(text, sizeof text - 1);
}

}  // namespace orvane::iotrace
