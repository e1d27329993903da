#include "iotrace/record_text.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "abi/gpib_codes.h"
#include "iotrace/entry_names.h"
#include "iotrace/record_pieces.h"

namespace orvane::iotrace {
using namespace pieces;
namespace {

// Names with their lengths: a record appends many of them.
struct Named {
  std::int32_t value;
  std::string_view name;
};

constexpr Named kOptions[] = {{gpib::IbcPAD, "IbcPAD"},
                              {gpib::IbcSAD, "IbcSAD"},
                              {gpib::IbcTMO, "IbcTMO"},
                              {gpib::IbcEOT, "IbcEOT"},
                              {gpib::IbcPPC, "IbcPPC"},
                              {gpib::IbcREADDR, "IbcREADDR"},
                              {gpib::IbcAUTOPOLL, "IbcAUTOPOLL"},
                              {gpib::IbcCICPROT, "IbcCICPROT"},
                              {gpib::IbcIRQ, "IbcIRQ"},
                              {gpib::IbcSC, "IbcSC"},
                              {gpib::IbcSRE, "IbcSRE"},
                              {gpib::IbcEOSrd, "IbcEOSrd"},
                              {gpib::IbcEOSwrt, "IbcEOSwrt"},
                              {gpib::IbcEOScmp, "IbcEOScmp"},
                              {gpib::IbcEOSchar, "IbcEOSchar"},
                              {gpib::IbcPP2, "IbcPP2"},
                              {gpib::IbcTIMING, "IbcTIMING"},
                              {gpib::IbcDMA, "IbcDMA"},
                              {gpib::IbcReadAdjust, "IbcReadAdjust"},
                              {gpib::IbcWriteAdjust, "IbcWriteAdjust"},
                              {gpib::IbcSendLLO, "IbcSendLLO"},
                              {gpib::IbcSPollTime, "IbcSPollTime"},
                              {gpib::IbcPPollTime, "IbcPPollTime"},
                              {gpib::IbcEndBitIsNormal, "IbcEndBitIsNormal"},
                              {gpib::IbcUnAddr, "IbcUnAddr"},
                              {gpib::IbcSignalNumber, "IbcSignalNumber"},
                              {gpib::IbcBlockIfLocked, "IbcBlockIfLocked"},
                              {gpib::IbcHSCableLength, "IbcHSCableLength"},
                              {gpib::IbcIst, "IbcIst"},
                              {gpib::IbcRsv, "IbcRsv"},
                              {gpib::IbcLON, "IbcLON"},
                              {gpib::IbaSerialNumber, "IbaSerialNumber"},
                              {gpib::IbaBNA, "IbaBNA"}};

// Indexed by the time limit code.
constexpr std::string_view kTimeouts[] = {"TNONE", "T10us", "T30us", "T100us", "T300us", "T1ms",
                                          "T3ms",  "T10ms", "T30ms", "T100ms", "T300ms", "T1s",
                                          "T3s",   "T10s",  "T30s",  "T100s",  "T300s",  "T1000s"};
static_assert(std::size(kTimeouts) == gpib::kTimeoutCodes);

const Named* namedFor(std::span<const Named> names, std::int64_t value) {
  for (const Named& n : names)
    if (n.value == value) return &n;
  return nullptr;
}

// "12.000500s": whole seconds, then six digits of microseconds.
void appendSeconds(LineWriter& out, std::int64_t micros) {
  const std::int64_t seconds = micros / 1000000;
  appendDecimal(out, seconds);
  // The remainder is below a million either side of zero, so its magnitude
  // is one even for the most negative number.
  const std::int64_t remainder = micros - seconds * 1000000;
  auto rest = static_cast<std::uint32_t>(remainder < 0 ? -remainder : remainder);
  char* const at = out.room(8);
  at[0] = '.';
  for (int i = 6; i >= 1; --i, rest /= 10) at[i] = static_cast<char>('0' + rest % 10);
  at[7] = 's';
  out.wrote(at + 8);
}

void appendAddress(LineWriter& out, std::int64_t word) {
  const auto address = static_cast<std::uint16_t>(word);
  if (address == gpib::NOADDR) {
    put(out, "NOADDR");
    return;
  }
  appendDecimal(out, address & 0xFF);
  if ((address >> 8) != 0) {
    out += '/';
    appendHex(out, address >> 8, 2);
  }
}

}  // namespace

namespace pieces {

void appendStatus(LineWriter& out, std::int32_t ibsta) {
  appendHex(out, static_cast<std::uint32_t>(ibsta) & 0xFFFFu, 4);
  put(out, " (");
  appendBitNames(out, ibsta, statusBitNames());
  out += ')';
}

// "EABO"; "error 9" for a code without a name.
void appendErrorText(LineWriter& out, std::int32_t iberr) {
  if (appendErrorName(out, iberr, errorCodeNames())) return;
  put(out, "error ");
  appendDecimal(out, iberr);
}

void appendArgument(LineWriter& out, const TraceArgument& argument) {
  const std::int64_t w = argument.word;
  if (isPointerRole(argument.role) && w == 0) {
    put(out, "NULL");
    return;
  }
  switch (argument.role) {
    case ArgRole::Timeout:
      if (w >= 0 && w < gpib::kTimeoutCodes) out += kTimeouts[w];
      else appendDecimal(out, w);
      return;
    case ArgRole::Eos:
      appendHex(out, w & 0xFFFF, 4);
      if ((w & (gpib::REOS | gpib::XEOS | gpib::BIN)) != 0) {
        put(out, " (");
        if (w & gpib::REOS) put(out, "REOS ");
        if (w & gpib::XEOS) put(out, "XEOS ");
        if (w & gpib::BIN) put(out, "BIN ");
        appendHex(out, w & 0xFF, 2);
        out += ')';
      }
      return;
    case ArgRole::Option:
      if (const Named* option = namedFor(kOptions, w)) out += option->name;
      else appendHex(out, w, 4);
      return;
    case ArgRole::Mask: return appendStatus(out, static_cast<std::int32_t>(w));
    case ArgRole::Address: return appendAddress(out, w);
    case ArgRole::EndMode: {
      const std::int64_t mode = w & 0xFF;
      if (mode == gpib::NLend) put(out, "NLend");
      else if (mode == gpib::DABend) put(out, "DABend");
      else if (mode == gpib::NULLend) put(out, "NULLend");
      else appendHex(out, mode, 2);
      if (w & gpib::STOPend) put(out, "|STOPend");
      return;
    }
    case ArgRole::Data:
    case ArgRole::Commands:
    case ArgRole::Name:
      if (argument.bytes) appendQuoted(out, argument.bytes->data(), argument.bytes->size(), Escape::Hex);
      else if (argument.notSent) put(out, "(not sent)");
      else out += '?';
      return;
    case ArgRole::AddressList:
      out += '[';
      for (std::size_t i = 0; i < argument.list.size(); ++i) {
        if (i) put(out, ", ");
        appendAddress(out, argument.list[i]);
      }
      out += ']';
      return;
    case ArgRole::Word: return appendHex(out, w, 8);
    default: return appendDecimal(out, w);
  }
}

}  // namespace pieces

namespace {

void appendOutput(LineWriter& out, const TraceOutput& output) {
  auto one = [&](std::int64_t value) {
    switch (output.role) {
      case ArgRole::StatusByte:
      case ArgRole::PollByte:
      case ArgRole::OutStatus:
      case ArgRole::OutRqs:
      case ArgRole::Results: return appendHex(out, value & 0xFF, 2);
      case ArgRole::Lines: return appendHex(out, value & 0xFFFF, 4);
      case ArgRole::Found: return appendAddress(out, value);
      default: return appendDecimal(out, value);
    }
  };
  out += roleView(output.role);
  out += ' ';
  const bool isList = output.role == ArgRole::Results || output.role == ArgRole::Found;
  if (!isList) {
    if (output.values.empty()) out += '?';
    else one(output.values.front());
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < output.values.size(); ++i) {
    if (i) put(out, ", ");
    one(output.values[i]);
  }
  out += ']';
}

// "2026-12-24T10:21:27.123456Z" -> "10:21:27.123456"
void appendTimeOfDay(LineWriter& out, std::string_view wallTime) {
  const auto at = wallTime.find('T');
  if (at == std::string_view::npos) {
    out += wallTime;
    return;
  }
  if (wallTime.ends_with('Z') && wallTime.size() > at + 1) wallTime.remove_suffix(1);
  out += wallTime.substr(at + 1);
}

// Storage the driver fills is shown by what it holds afterwards, not by its address.
void appendArgumentShown(LineWriter& out, const TraceArgument& a) {
  out += roleView(a.role);
  const bool filled = isPointerRole(a.role) && a.role != ArgRole::Data && a.role != ArgRole::Commands &&
                      a.role != ArgRole::Name && a.role != ArgRole::AddressList;
  if (!filled || a.word == 0) {
    out += '=';
    appendArgument(out, a);
  }
}

void appendResult(LineWriter& out, const TraceRecord& r) {
  if (!r.result) return;
  const auto form = formOf(r.entry);
  if (form == abi::EntryForm::Status || form == abi::EntryForm::PerThread)
    appendHex(out, static_cast<std::uint32_t>(*r.result), 4);
  else appendDecimal(out, *r.result);
}

void appendCall(LineWriter& out, const TraceRecord& r) {
  iotrace::appendCall(
      out, r.entry, r.arguments.size(), [&](LineWriter& o, std::size_t i) { appendArgumentShown(o, r.arguments[i]); },
      r.result.has_value(), [&](LineWriter& o) { appendResult(o, r); });
}

}  // namespace

std::string statusText(std::int32_t ibsta) {
  return rendered([&](LineWriter& out) { appendStatus(out, ibsta); });
}

std::string errorName(std::int32_t iberr) {
  return rendered([&](LineWriter& out) { appendErrorText(out, iberr); });
}

std::string quoteBytes(const Bytes& bytes) {
  return rendered([&](LineWriter& out) { appendQuoted(out, bytes.data(), bytes.size(), Escape::Hex); });
}

std::string argumentText(const TraceArgument& argument) {
  return rendered([&](LineWriter& out) { appendArgument(out, argument); });
}

std::string argumentShown(const TraceArgument& argument) {
  return rendered([&](LineWriter& out) { appendArgumentShown(out, argument); });
}

std::string resultText(const TraceRecord& record) {
  return rendered([&](LineWriter& out) { appendResult(out, record); });
}

std::string callText(const TraceRecord& record) {
  return rendered([&](LineWriter& out) { appendCall(out, record); });
}

std::string outputText(const TraceOutput& output) {
  return rendered([&](LineWriter& out) { appendOutput(out, output); });
}

void appendText(std::string& line, const TraceRecord& r) {
  LineWriter out(line);
  out += '#';
  appendDecimal(out, static_cast<std::int64_t>(r.sequence));
  out += ' ';
  appendTimeOfDay(out, r.wallTime);
  put(out, " t");
  appendDecimal(out, r.thread);
  if (r.simulatedMicros) {
    put(out, " sim ");
    appendSeconds(out, *r.simulatedMicros);
  }
  put(out, "  ");
  appendCall(out, r);
  if (r.hasStatus) {
    put(out, "  ibsta ");
    appendStatus(out, r.ibsta);
    if (r.ibsta & gpib::ERR) {
      put(out, " iberr ");
      appendErrorText(out, r.iberr);
    }
    put(out, " ibcntl ");
    appendDecimal(out, r.ibcntl);
  }
  if (r.received) {
    put(out, "  received ");
    appendDecimal(out, static_cast<std::int64_t>(r.received->size()));
    out += ' ';
    appendQuoted(out, r.received->data(), r.received->size(), Escape::Hex);
  }
  for (const TraceOutput& output : r.outputs) {
    put(out, "  ");
    appendOutput(out, output);
  }
  if (r.found) {
    put(out, "  found board ");
    appendDecimal(out, r.found->board);
    if (r.found->pad) {
      put(out, " pad ");
      appendDecimal(out, *r.found->pad);
    }
    if (r.found->sad) {
      put(out, " sad ");
      appendDecimal(out, *r.found->sad);
    }
  }
  if (r.truncated) {
    put(out, "  (only the first ");
    appendDecimal(out, static_cast<std::int64_t>(kMaxRecordedBytes));
    put(out, " bytes recorded)");
  }
  put(out, "  (");
  appendDecimal(out, r.durationMicros);
  put(out, " us");
  if (r.simulatedDurationMicros && *r.simulatedDurationMicros != 0) {
    put(out, ", sim +");
    appendSeconds(out, *r.simulatedDurationMicros);
  }
  put(out, ")\n");
  out.flush();
}

void appendText(std::string& line, const TraceNote& note) {
  LineWriter out(line);
  put(out, "# ");
  appendTimeOfDay(out, note.wallTime);
  out += ' ';
  out += note.text;
  out += '\n';
  out.flush();
}

std::string renderText(const TraceRecord& record) {
  std::string line;
  appendText(line, record);
  return line;
}

std::string renderText(const TraceNote& note) {
  std::string line;
  appendText(line, note);
  return line;
}

}  // namespace orvane::iotrace
