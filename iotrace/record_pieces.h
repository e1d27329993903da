// What the text and the JSON renderings of a record share: a record's own
// vocabulary appended to a line. For the files of iotrace/ that render records.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "iotrace/call_text.h"
#include "iotrace/trace_record.h"

namespace orvane::iotrace::pieces {

// A literal appended with the length it has, not one counted at run time.
template <std::size_t N>
inline void put(LineWriter& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

// A rendering of a piece, as a string.
template <class Render>
std::string rendered(Render&& render) {
  std::string text;
  LineWriter out(text);
  render(out);
  out.flush();
  return text;
}

inline constexpr struct {
  ArgRole role;
  std::string_view name;
} kRoleNames[] = {{ArgRole::Ud, "ud"},
                  {ArgRole::Board, "board"},
                  {ArgRole::Pad, "pad"},
                  {ArgRole::Sad, "sad"},
                  {ArgRole::Timeout, "tmo"},
                  {ArgRole::Eot, "eot"},
                  {ArgRole::Eos, "eos"},
                  {ArgRole::Option, "option"},
                  {ArgRole::Setting, "setting"},
                  {ArgRole::Value, "v"},
                  {ArgRole::Mask, "mask"},
                  {ArgRole::Count, "count"},
                  {ArgRole::Data, "data"},
                  {ArgRole::Commands, "commands"},
                  {ArgRole::Name, "name"},
                  {ArgRole::Buffer, "buffer"},
                  {ArgRole::AsyncBuffer, "async_buffer"},
                  {ArgRole::Address, "addr"},
                  {ArgRole::AddressList, "addrs"},
                  {ArgRole::Results, "results"},
                  {ArgRole::Found, "found"},
                  {ArgRole::Limit, "limit"},
                  {ArgRole::EndMode, "mode"},
                  {ArgRole::OutValue, "value"},
                  {ArgRole::StatusByte, "spr"},
                  {ArgRole::PollByte, "ppr"},
                  {ArgRole::Lines, "lines"},
                  {ArgRole::OutFlag, "flag"},
                  {ArgRole::OutStatus, "status_byte"},
                  {ArgRole::OutRqs, "rqs_status"},
                  {ArgRole::Word, "word"}};

// The same names indexed by role: each argument of a record looks its name up.
inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(ArgRole::Word) + 1;
inline constexpr auto kNameOfRole = [] {
  std::array<std::string_view, kRoleCount> names{};
  for (const auto& r : kRoleNames) names[static_cast<std::size_t>(r.role)] = r.name;
  return names;
}();
static_assert(std::size(kRoleNames) == kRoleCount &&
                  std::find(kNameOfRole.begin(), kNameOfRole.end(), std::string_view()) == kNameOfRole.end(),
              "every role has a name");

inline std::string_view roleView(ArgRole role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kRoleCount ? kNameOfRole[index] : "word";
}

// The argument as a person reads it: "T10s", "IbcTMO", "0x140A (REOS 0x0A)".
void appendArgument(LineWriter& out, const TraceArgument& argument);
// "0x2100 (END CMPL)".
void appendStatus(LineWriter& out, std::int32_t ibsta);
// "EABO"; "error 9" for a code without a name.
void appendErrorText(LineWriter& out, std::int32_t iberr);

}  // namespace orvane::iotrace::pieces
