#include "iotrace/trace_record.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "iotrace/call_text.h"
#include "iotrace/json_value.h"
#include "abi/gpib_codes.h"

namespace orvane::iotrace {
bool isPointerRole(ArgRole role) {
  switch (role) {
    case ArgRole::Data:
    case ArgRole::Commands:
    case ArgRole::Name:
    case ArgRole::Buffer:
    case ArgRole::AsyncBuffer:
    case ArgRole::AddressList:
    case ArgRole::Results:
    case ArgRole::Found: return true;
    default: return abi::fillsOneValue(role);
  }
}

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

constexpr struct {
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
constexpr std::size_t kRoleCount = static_cast<std::size_t>(ArgRole::Word) + 1;
constexpr auto kNameOfRole = [] {
  std::array<std::string_view, kRoleCount> names{};
  for (const auto& r : kRoleNames) names[static_cast<std::size_t>(r.role)] = r.name;
  return names;
}();
static_assert(std::size(kRoleNames) == kRoleCount &&
                  std::find(kNameOfRole.begin(), kNameOfRole.end(), std::string_view()) == kNameOfRole.end(),
              "every role has a name");

std::string_view roleView(ArgRole role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kRoleCount ? kNameOfRole[index] : "word";
}

// The driver's entries by a hash of their names (FNV-1a), as every text line
// and every line read back looks its entry up: a slot holds an entry's index
// plus one, each entry in the slot of its hash or the first free one after it.
constexpr std::uint32_t nameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

constexpr std::size_t kEntrySlots = 256;
static_assert(abi::kDriverEntryCount <= kEntrySlots / 2, "the slots stay at most half full: lookups are short");

constexpr auto kEntryNames = [] {
  std::array<std::string_view, abi::kDriverEntryCount> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = abi::kDriverEntries[i].name;
  return names;
}();

constexpr auto kEntrySlotTable = [] {
  std::array<std::uint8_t, kEntrySlots> slots{};
  for (std::size_t i = 0; i < kEntryNames.size(); ++i) {
    std::size_t slot = nameHash(kEntryNames[i]) % kEntrySlots;
    while (slots[slot] != 0) slot = (slot + 1) % kEntrySlots;
    slots[slot] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}();

std::optional<std::size_t> entryIndex(std::string_view name) {
  for (std::size_t slot = nameHash(name) % kEntrySlots; kEntrySlotTable[slot] != 0; slot = (slot + 1) % kEntrySlots) {
    const std::size_t index = kEntrySlotTable[slot] - 1u;
    if (kEntryNames[index] == name) return index;
  }
  return std::nullopt;
}

const Named* namedFor(std::span<const Named> names, std::int64_t value) {
  for (const Named& n : names)
    if (n.value == value) return &n;
  return nullptr;
}

// A literal appended with the length it has, not one counted at run time.
template <std::size_t N>
void put(LineWriter& out, const char (&text)[N]) {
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

// Roles whose text says more than the number does.
bool decoded(ArgRole role) {
  switch (role) {
    case ArgRole::Timeout:
    case ArgRole::Eos:
    case ArgRole::Option:
    case ArgRole::Mask:
    case ArgRole::Address:
    case ArgRole::EndMode: return true;
    default: return false;
  }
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

std::optional<abi::EntryForm> formOf(std::string_view entry) {
  if (const std::optional<std::size_t> index = entryIndex(entry)) return abi::kDriverEntries[*index].form;
  return std::nullopt;
}

void appendJsonString(LineWriter& out, std::string_view text) {
  appendQuoted(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), Escape::Unicode);
}

// "hex" keeps every byte; "text" is there for readers when all are printable.
void appendJsonBytes(LineWriter& out, const Bytes& bytes) {
  put(out, "\"hex\":\"");
  bool printable = true;
  writeEach(out, bytes.data(), bytes.size(), 2, [&printable](char* at, std::uint8_t b) {
    printable = printable && printableTextByte(b);
    return writeHexByte(at, b);
  });
  out += '"';
  if (printable) {
    put(out, ",\"text\":");
    appendQuoted(out, bytes.data(), bytes.size(), Escape::Unicode);
  }
}

void appendJsonList(LineWriter& out, const std::vector<std::int64_t>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    appendDecimal(out, values[i]);
  }
  out += ']';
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

std::string jsonString(const std::string& text) {
  return rendered([&](LineWriter& out) { appendJsonString(out, text); });
}

std::string jsonBytes(const Bytes& bytes) {
  return rendered([&](LineWriter& out) { appendJsonBytes(out, bytes); });
}

const char* roleName(ArgRole role) { return roleView(role).data(); }

std::optional<ArgRole> roleNamed(std::string_view name) {
  for (const auto& r : kRoleNames)
    if (name == r.name) return r.role;
  return std::nullopt;
}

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

void appendJson(std::string& line, const TraceRecord& r) {
  LineWriter out(line);
  put(out, "{\"seq\":");
  appendDecimal(out, static_cast<std::int64_t>(r.sequence));
  put(out, ",\"time\":");
  appendJsonString(out, r.wallTime);
  put(out, ",\"us\":");
  appendDecimal(out, r.durationMicros);
  if (r.simulatedMicros) {
    put(out, ",\"sim_us\":");
    appendDecimal(out, *r.simulatedMicros);
  }
  if (r.simulatedDurationMicros) {
    put(out, ",\"sim_duration_us\":");
    appendDecimal(out, *r.simulatedDurationMicros);
  }
  put(out, ",\"thread\":");
  appendDecimal(out, r.thread);
  put(out, ",\"entry\":");
  appendJsonString(out, r.entry);
  put(out, ",\"args\":[");
  for (std::size_t i = 0; i < r.arguments.size(); ++i) {
    const TraceArgument& a = r.arguments[i];
    if (i) out += ',';
    put(out, "{\"role\":\"");
    out += roleView(a.role);
    put(out, "\",\"word\":");
    appendDecimal(out, a.word);
    if (decoded(a.role)) {
      // A decoded word reads as names, digits and punctuation: nothing in it
      // needs an escape.
      put(out, ",\"shown\":\"");
      appendArgument(out, a);
      out += '"';
    }
    if (a.bytes) {
      out += ',';
      appendJsonBytes(out, *a.bytes);
    }
    if (a.notSent) put(out, ",\"sent\":false");
    if (a.role == ArgRole::AddressList && a.word != 0) {
      put(out, ",\"list\":");
      appendJsonList(out, a.list);
    }
    out += '}';
  }
  out += ']';
  if (r.result) {
    put(out, ",\"result\":");
    appendDecimal(out, *r.result);
  }
  if (r.hasStatus) {
    put(out, ",\"ibsta\":");
    appendDecimal(out, r.ibsta);
    put(out, ",\"bits\":[");
    appendBitNamesJson(out, r.ibsta, statusBitNames());
    put(out, "],\"iberr\":");
    appendDecimal(out, r.iberr);
    if (r.ibsta & gpib::ERR) {
      // Names of letters, or "error " and a number: nothing to escape.
      put(out, ",\"error\":\"");
      appendErrorText(out, r.iberr);
      out += '"';
    }
    put(out, ",\"ibcntl\":");
    appendDecimal(out, r.ibcntl);
  }
  if (r.received) {
    put(out, ",\"received\":{");
    appendJsonBytes(out, *r.received);
    out += '}';
  }
  if (!r.outputs.empty()) {
    put(out, ",\"out\":[");
    for (std::size_t i = 0; i < r.outputs.size(); ++i) {
      if (i) out += ',';
      put(out, "{\"role\":\"");
      out += roleView(r.outputs[i].role);
      put(out, "\",\"values\":");
      appendJsonList(out, r.outputs[i].values);
      out += '}';
    }
    out += ']';
  }
  if (r.found) {
    put(out, ",\"found\":{\"board\":");
    appendDecimal(out, r.found->board);
    if (r.found->pad) {
      put(out, ",\"pad\":");
      appendDecimal(out, *r.found->pad);
    }
    if (r.found->sad) {
      put(out, ",\"sad\":");
      appendDecimal(out, *r.found->sad);
    }
    out += '}';
  }
  if (r.truncated) {
    put(out, ",\"truncated\":");
    appendDecimal(out, static_cast<std::int64_t>(kMaxRecordedBytes));
  }
  put(out, "}\n");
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

void appendJson(std::string& line, const TraceNote& note) {
  LineWriter out(line);
  put(out, "{\"time\":");
  appendJsonString(out, note.wallTime);
  put(out, ",\"note\":");
  appendJsonString(out, note.text);
  put(out, "}\n");
  out.flush();
}

std::string renderText(const TraceRecord& record) {
  std::string line;
  appendText(line, record);
  return line;
}

std::string renderJson(const TraceRecord& record) {
  std::string line;
  appendJson(line, record);
  return line;
}

std::string renderText(const TraceNote& note) {
  std::string line;
  appendText(line, note);
  return line;
}

std::string renderJson(const TraceNote& note) {
  std::string line;
  appendJson(line, note);
  return line;
}

namespace {

struct LineFault {
  std::string reason;
};

const JsonValue& need(const JsonValue& object, const char* name, JsonValue::Kind kind, const char* what) {
  const JsonValue* value = object.member(name);
  if (value == nullptr) throw LineFault{std::string("no \"") + name + "\""};
  if (value->kind != kind) throw LineFault{std::string("\"") + name + "\" is not " + what};
  return *value;
}

const JsonValue* maybe(const JsonValue& object, const char* name, JsonValue::Kind kind, const char* what) {
  const JsonValue* value = object.member(name);
  if (value != nullptr && value->kind != kind) throw LineFault{std::string("\"") + name + "\" is not " + what};
  return value;
}

std::int64_t integerOf(const JsonValue& object, const char* name) {
  return need(object, name, JsonValue::Kind::Integer, "an integer").integer;
}

std::int32_t word32(const JsonValue& object, const char* name) {
  const std::int64_t value = integerOf(object, name);
  if (value < INT32_MIN || value > INT32_MAX) throw LineFault{std::string("\"") + name + "\" is not a 32-bit value"};
  return static_cast<std::int32_t>(value);
}

Bytes bytesOf(const JsonValue& holder, const char* what) {
  const std::string& text = need(holder, "hex", JsonValue::Kind::String, "a string").text;
  if (text.size() % 2 != 0) throw LineFault{std::string("the hex of ") + what + " has an odd number of digits"};
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto digit = [&](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw LineFault{std::string("the hex of ") + what + " has a character that is not a hex digit"};
    };
    bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return bytes;
}

std::vector<std::int64_t> integersOf(const JsonValue& list, const char* what) {
  std::vector<std::int64_t> values;
  for (const JsonValue& item : list.items) {
    if (item.kind != JsonValue::Kind::Integer)
      throw LineFault{std::string(what) + " holds something that is not an integer"};
    values.push_back(item.integer);
  }
  return values;
}

TraceRecord recordOf(const JsonValue& object) {
  TraceRecord r;
  const std::int64_t sequence = integerOf(object, "seq");
  if (sequence < 0) throw LineFault{"\"seq\" is negative"};
  r.sequence = static_cast<std::uint64_t>(sequence);
  r.wallTime = need(object, "time", JsonValue::Kind::String, "a string").text;
  r.durationMicros = integerOf(object, "us");
  if (const JsonValue* sim = maybe(object, "sim_us", JsonValue::Kind::Integer, "an integer"))
    r.simulatedMicros = sim->integer;
  if (const JsonValue* sim = maybe(object, "sim_duration_us", JsonValue::Kind::Integer, "an integer"))
    r.simulatedDurationMicros = sim->integer;
  const std::int64_t thread = integerOf(object, "thread");
  if (thread < 0 || thread > UINT32_MAX) throw LineFault{"\"thread\" is out of range"};
  r.thread = static_cast<std::uint32_t>(thread);
  r.entry = need(object, "entry", JsonValue::Kind::String, "a string").text;
  const std::optional<std::size_t> index = entryIndex(r.entry);
  if (!index) throw LineFault{"\"" + r.entry + "\" is not an entry of the driver"};
  const abi::EntryRoles& roles = abi::kEntryRoles[*index];
  const JsonValue& args = need(object, "args", JsonValue::Kind::Array, "a list");
  if (args.items.size() != roles.count)
    throw LineFault{r.entry + " takes " + std::to_string(roles.count) + " arguments, the line has " +
                    std::to_string(args.items.size())};
  for (std::size_t i = 0; i < args.items.size(); ++i) {
    const JsonValue& item = args.items[i];
    if (item.kind != JsonValue::Kind::Object) throw LineFault{"an argument is not an object"};
    TraceArgument a;
    const std::string& role = need(item, "role", JsonValue::Kind::String, "a string").text;
    if (roleNamed(role) != roles.roles[i])
      throw LineFault{"argument " + std::to_string(i + 1) + " of " + r.entry + " is not \"" + role + "\""};
    a.role = roles.roles[i];
    a.word = integerOf(item, "word");
    if (item.member("hex")) a.bytes = bytesOf(item, "an argument");
    if (const JsonValue* sent = item.member("sent")) {
      if (sent->kind != JsonValue::Kind::Bool || sent->boolean || a.bytes)
        throw LineFault{"\"sent\" of an argument is not false, or comes with bytes"};
      a.notSent = true;
    }
    if (const JsonValue* list = maybe(item, "list", JsonValue::Kind::Array, "a list"))
      a.list = integersOf(*list, "\"list\"");
    r.arguments.push_back(std::move(a));
  }
  if (const JsonValue* result = maybe(object, "result", JsonValue::Kind::Integer, "an integer"))
    r.result = result->integer;
  if (object.member("ibsta")) {
    r.hasStatus = true;
    r.ibsta = word32(object, "ibsta");
    r.iberr = word32(object, "iberr");
    r.ibcntl = word32(object, "ibcntl");
  }
  if (const JsonValue* received = maybe(object, "received", JsonValue::Kind::Object, "an object"))
    r.received = bytesOf(*received, "\"received\"");
  if (const JsonValue* outputs = maybe(object, "out", JsonValue::Kind::Array, "a list")) {
    for (const JsonValue& item : outputs->items) {
      if (item.kind != JsonValue::Kind::Object) throw LineFault{"an output is not an object"};
      const std::string& role = need(item, "role", JsonValue::Kind::String, "a string").text;
      const std::optional<ArgRole> known = roleNamed(role);
      if (!known) throw LineFault{"the output \"" + role + "\" is unknown"};
      r.outputs.push_back({*known, integersOf(need(item, "values", JsonValue::Kind::Array, "a list"), "\"values\"")});
    }
  }
  if (const JsonValue* found = maybe(object, "found", JsonValue::Kind::Object, "an object")) {
    FoundAddress address;
    address.board = word32(*found, "board");
    if (found->member("pad")) address.pad = word32(*found, "pad");
    if (found->member("sad")) address.sad = word32(*found, "sad");
    r.found = address;
  }
  if (const JsonValue* truncated = maybe(object, "truncated", JsonValue::Kind::Integer, "an integer")) {
    if (truncated->integer <= 0) throw LineFault{"\"truncated\" is not a positive count of bytes"};
    r.truncated = true;
  }
  return r;
}

}  // namespace

ParsedLine parseJsonLine(const std::string& line) {
  ParsedLine parsed;
  std::string problem;
  const std::optional<JsonValue> value = parseJson(line, &problem);
  if (!value) {
    parsed.problem = "not JSON: " + problem;
    return parsed;
  }
  if (value->kind != JsonValue::Kind::Object) {
    parsed.problem = "not a JSON object";
    return parsed;
  }
  try {
    if (const JsonValue* note = value->member("note")) {
      if (note->kind != JsonValue::Kind::String) throw LineFault{"\"note\" is not a string"};
      const JsonValue* time = maybe(*value, "time", JsonValue::Kind::String, "a string");
      parsed.note = TraceNote{time ? time->text : "", note->text};
    } else {
      parsed.record = recordOf(*value);
    }
  } catch (const LineFault& fault) { parsed.problem = fault.reason; }
  return parsed;
}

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
