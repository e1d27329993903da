// The five read-only properties: the status words and StateString, the
// status in plain English. Getters only read DriverStatus.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "abi/invariant.h"
#include "class/class_tables.h"
#include "driver/driver_status.h"
#include "hostaccess/host_services.h"

namespace orvane::klass {
namespace {

struct ErrorText {
  std::uint32_t iberr;
  std::string_view text;
};

// Looked up only when ibsta has ERR.
constexpr ErrorText kErrorTexts[] = {
    {0, "System error"},
    {1, "Function requires GPIB board to be CIC"},
    {2, "No listeners on the GPIB"},
    {3, "GPIB board not addressed correctly"},
    {4, "Invalid argument to function call"},
    {5, "GPIB board not System Controller as required"},
    {6, "I/O operation aborted (timeout)"},
    {7, "Nonexistent GPIB board"},
    {8, "DMA error"},
    {10, "Asynchronous I/O in progress"},
    {11, "No capability for operation"},
    {12, "File system error"},
    {14, "GPIB bus error"},
    {15, "Serial poll status byte queue overflow"},
    {16, "SRQ stuck in ON position"},
    {20, "Table problem"},
    {21, "Interface is locked"},
    {22, "Ibnotify callback failed to rearm"},
    {23, "Input handle is invalid"},
    {24, "Configuration warning"},
    {26, "Wait in progress on specified input handle"},
    {27, "Event notification was cancelled due to a reset of the interface"},
    {28, "The interface lost power"},
    {50, "Function not available"},
};
constexpr std::string_view kUnknownErrorText = "Unknown Orvane plugin error";

struct BitText {
  std::int32_t bit;
  std::string_view text;
};

// In the order their texts appear. ERR is told by the error text; 0x0400,
// 0x0200 and the upper 16 bits have no text.
constexpr BitText kBitTexts[] = {
    {0x4000, "Time limit exceeded"},
    {0x2000, "END or EOS detected"},
    {0x1000, "SRQ line is asserted"},
    {0x0800, "Device requesting service"},
    {0x0100, "I/O completed"},
    {0x0080, "Lockout State"},
    {0x0040, "Remote State"},
    {0x0020, "Controller-In-Charge"},
    {0x0010, "ATN line is asserted"},
    {0x0008, "Talker"},
    {0x0004, "Listener"},
    {0x0002, "Device Trigger State"},
    {0x0001, "Device Clear State"},
};
constexpr std::string_view kSeparator = ", ";

constexpr std::size_t longestStateText() {
  std::size_t longestError = kUnknownErrorText.size();
  for (const ErrorText& row : kErrorTexts)
    if (row.text.size() > longestError) longestError = row.text.size();
  std::size_t length = longestError;
  for (const BitText& row : kBitTexts) length += kSeparator.size() + row.text.size();
  return length;
}
static_assert(longestStateText() == 303);

// Every code up to the highest with a text, indexed by the code.
constexpr std::uint32_t kHighestErrorCode = kErrorTexts[std::size(kErrorTexts) - 1].iberr;
constexpr auto kErrorTextByCode = [] {
  std::array<std::string_view, kHighestErrorCode + 1> texts{};
  for (auto& text : texts) text = kUnknownErrorText;
  for (const ErrorText& row : kErrorTexts) texts[row.iberr] = row.text;
  return texts;
}();

std::string_view errorText(std::int32_t iberr) {
  // Taken unsigned, so a negative iberr has no row either.
  const auto code = static_cast<std::uint32_t>(iberr);
  return code <= kHighestErrorCode ? kErrorTextByCode[code] : kUnknownErrorText;
}

// The text of the error, if any, then of each bit set, joined by ", ": each
// piece goes in after a separator, and the first separator is dropped.
abi::HostString ORVANE_HOST_CALL getStateString(void*) {
  const std::int32_t ibsta = driver::driverStatus().ibsta;
  char buffer[kSeparator.size() + longestStateText()];
  std::size_t length = 0;
  const auto append = [&](std::string_view text) {
    ORVANE_INVARIANT(length + kSeparator.size() + text.size() <= sizeof buffer);
    std::memcpy(buffer + length, kSeparator.data(), kSeparator.size());
    std::memcpy(buffer + length + kSeparator.size(), text.data(), text.size());
    length += kSeparator.size() + text.size();
  };
  if (ibsta & driver::kErrBit) append(errorText(driver::driverStatus().iberr));
  for (const BitText& row : kBitTexts)
    if (ibsta & row.bit) append(row.text);
  const std::size_t front = length == 0 ? 0 : kSeparator.size();
  return hostaccess::buildHostString(buffer + front, static_cast<std::int32_t>(length - front));
}

std::int32_t ORVANE_HOST_CALL getIbsta(void*) { return driver::driverStatus().ibsta; }
std::int32_t ORVANE_HOST_CALL getIberr(void*) { return driver::driverStatus().iberr; }
std::int32_t ORVANE_HOST_CALL getIbcnt(void*) { return driver::driverStatus().ibcnt; }
std::int32_t ORVANE_HOST_CALL getIbcntl(void*) { return driver::driverStatus().ibcntl; }

// The four Integer rows share one type text.
constexpr const char* kIntegerType = "Integer";

}  // namespace

const abi::PropertyEntry kPropertyTable[kPropertyCount] = {
#define ORVANE_READ_ONLY(name, type, getter) \
  { nullptr, name, type, 0, reinterpret_cast<abi::HandlerAddress>(getter), nullptr, 0, nullptr, 0, nullptr }
    ORVANE_READ_ONLY("StateString", "String", &getStateString), ORVANE_READ_ONLY("ibsta", kIntegerType, &getIbsta),
    ORVANE_READ_ONLY("iberr", kIntegerType, &getIberr),         ORVANE_READ_ONLY("ibcnt", kIntegerType, &getIbcnt),
    ORVANE_READ_ONLY("ibcntl", kIntegerType, &getIbcntl),
#undef ORVANE_READ_ONLY
};

}  // namespace orvane::klass
