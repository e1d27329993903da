#include "iotrace/trace_record.h"

#include <charconv>
#include <chrono>
#include <cstdint>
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
constexpr const char* kTimeouts[] = {"TNONE", "T10us", "T30us", "T100us", "T300us", "T1ms",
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

std::string_view roleView(ArgRole role) {
  for (const auto& r : kRoleNames)
    if (r.role == role) return r.name;
  return "word";
}

const char* nameOf(const Named* begin, const Named* end, std::int64_t value) {
  for (const Named* n = begin; n != end; ++n)
    if (n->value == value) return n->name.data();
  return nullptr;
}

// A literal appended with the length it has, not one counted at run time.
template <std::size_t N>
void put(std::string& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

// "12.000500s": whole seconds, then six digits of microseconds.
void appendSeconds(std::string& out, std::int64_t micros) {
  appendDecimal(out, micros / 1000000);
  out += '.';
  const std::int64_t fraction = (micros < 0 ? -micros : micros) % 1000000;
  char text[6];
  auto rest = static_cast<std::uint32_t>(fraction);
  for (int i = 5; i >= 0; --i, rest /= 10) text[i] = static_cast<char>('0' + rest % 10);
  out.append(text, sizeof text);
  out += 's';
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

void appendAddress(std::string& out, std::int64_t word) {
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

void appendStatus(std::string& out, std::int32_t ibsta) {
  appendHex(out, static_cast<std::uint32_t>(ibsta) & 0xFFFFu, 4);
  put(out, " (");
  appendBitNames(out, ibsta, statusBitNames());
  out += ')';
}

void appendOutput(std::string& out, const TraceOutput& output) {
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
void appendTimeOfDay(std::string& out, const std::string& wallTime) {
  const auto at = wallTime.find('T');
  if (at == std::string::npos) {
    out += wallTime;
    return;
  }
  std::size_t end = wallTime.size();
  if (end > at + 1 && wallTime[end - 1] == 'Z') --end;
  out.append(wallTime, at + 1, end - at - 1);
}

std::optional<abi::EntryForm> formOf(const std::string& entry) {
  for (const abi::EntryInfo& info : abi::kDriverEntries)
    if (entry == info.name) return info.form;
  return std::nullopt;
}

void appendJsonString(std::string& out, std::string_view text) {
  appendQuoted(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), Escape::Unicode);
}

// "hex" keeps every byte; "text" is there for readers when all are printable.
void appendJsonBytes(std::string& out, const Bytes& bytes) {
  put(out, "\"hex\":\"");
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* digits = out.data() + start;
  for (std::uint8_t b : bytes) {
    *digits++ = kLowerDigits[b >> 4];
    *digits++ = kLowerDigits[b & 15];
  }
  out += '"';
  if (printableText(bytes.data(), bytes.size())) {
    put(out, ",\"text\":");
    appendQuoted(out, bytes.data(), bytes.size(), Escape::Unicode);
  }
}

void appendJsonList(std::string& out, const std::vector<std::int64_t>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    appendDecimal(out, values[i]);
  }
  out += ']';
}

void appendArgument(std::string& out, const TraceArgument& argument) {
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
      if (const char* name = nameOf(std::begin(kOptions), std::end(kOptions), w)) out += name;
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
void appendArgumentShown(std::string& out, const TraceArgument& a) {
  out += roleView(a.role);
  const bool filled = isPointerRole(a.role) && a.role != ArgRole::Data && a.role != ArgRole::Commands &&
                      a.role != ArgRole::Name && a.role != ArgRole::AddressList;
  if (!filled || a.word == 0) {
    out += '=';
    appendArgument(out, a);
  }
}

void appendResult(std::string& out, const TraceRecord& r) {
  if (!r.result) return;
  const auto form = formOf(r.entry);
  if (form == abi::EntryForm::Status || form == abi::EntryForm::PerThread)
    appendHex(out, static_cast<std::uint32_t>(*r.result), 4);
  else appendDecimal(out, *r.result);
}

void appendCall(std::string& out, const TraceRecord& r) {
  iotrace::appendCall(
      out, r.entry, r.arguments.size(), [&](std::string& o, std::size_t i) { appendArgumentShown(o, r.arguments[i]); },
      r.result.has_value(), [&](std::string& o) { appendResult(o, r); });
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

std::string jsonBytes(const Bytes& bytes) {
  std::string out;
  appendJsonBytes(out, bytes);
  return out;
}

const char* roleName(ArgRole role) { return roleView(role).data(); }

std::optional<ArgRole> roleNamed(std::string_view name) {
  for (const auto& r : kRoleNames)
    if (name == r.name) return r.role;
  return std::nullopt;
}

std::string statusText(std::int32_t ibsta) {
  std::string text;
  appendStatus(text, ibsta);
  return text;
}

std::string errorName(std::int32_t iberr) {
  std::string name;
  if (!appendErrorName(name, iberr, errorCodeNames())) name = "error " + std::to_string(iberr);
  return name;
}

std::string quoteBytes(const Bytes& bytes) {
  std::string text;
  appendQuoted(text, bytes.data(), bytes.size(), Escape::Hex);
  return text;
}

std::string argumentText(const TraceArgument& argument) {
  std::string text;
  appendArgument(text, argument);
  return text;
}

std::string argumentShown(const TraceArgument& argument) {
  std::string text;
  appendArgumentShown(text, argument);
  return text;
}

std::string resultText(const TraceRecord& record) {
  std::string text;
  appendResult(text, record);
  return text;
}

std::string callText(const TraceRecord& record) {
  std::string text;
  appendCall(text, record);
  return text;
}

std::string outputText(const TraceOutput& output) {
  std::string text;
  appendOutput(text, output);
  return text;
}

void appendText(std::string& line, const TraceRecord& r) {
  line += '#';
  appendDecimal(line, static_cast<std::int64_t>(r.sequence));
  line += ' ';
  appendTimeOfDay(line, r.wallTime);
  put(line, " t");
  appendDecimal(line, r.thread);
  if (r.simulatedMicros) {
    put(line, " sim ");
    appendSeconds(line, *r.simulatedMicros);
  }
  put(line, "  ");
  appendCall(line, r);
  if (r.hasStatus) {
    put(line, "  ibsta ");
    appendStatus(line, r.ibsta);
    if (r.ibsta & gpib::ERR) {
      put(line, " iberr ");
      line += errorName(r.iberr);
    }
    put(line, " ibcntl ");
    appendDecimal(line, r.ibcntl);
  }
  if (r.received) {
    put(line, "  received ");
    appendDecimal(line, static_cast<std::int64_t>(r.received->size()));
    line += ' ';
    appendQuoted(line, r.received->data(), r.received->size(), Escape::Hex);
  }
  for (const TraceOutput& output : r.outputs) {
    put(line, "  ");
    appendOutput(line, output);
  }
  if (r.found) {
    put(line, "  found board ");
    appendDecimal(line, r.found->board);
    if (r.found->pad) {
      put(line, " pad ");
      appendDecimal(line, *r.found->pad);
    }
    if (r.found->sad) {
      put(line, " sad ");
      appendDecimal(line, *r.found->sad);
    }
  }
  if (r.truncated) {
    put(line, "  (only the first ");
    appendDecimal(line, static_cast<std::int64_t>(kMaxRecordedBytes));
    put(line, " bytes recorded)");
  }
  put(line, "  (");
  appendDecimal(line, r.durationMicros);
  put(line, " us");
  if (r.simulatedDurationMicros && *r.simulatedDurationMicros != 0) {
    put(line, ", sim +");
    appendSeconds(line, *r.simulatedDurationMicros);
  }
  put(line, ")\n");
}

void appendJson(std::string& out, const TraceRecord& r) {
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
      put(out, ",\"shown\":");
      std::string shown;
      appendArgument(shown, a);
      appendJsonString(out, shown);
    }
    if (a.bytes) {
      out += ',';
      appendJsonBytes(out, *a.bytes);
    }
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
      put(out, ",\"error\":");
      appendJsonString(out, errorName(r.iberr));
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
      out += i ? ",{\"role\":\"" : "{\"role\":\"";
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
}

void appendText(std::string& out, const TraceNote& note) {
  put(out, "# ");
  appendTimeOfDay(out, note.wallTime);
  out += ' ';
  out += note.text;
  out += '\n';
}

void appendJson(std::string& out, const TraceNote& note) {
  put(out, "{\"time\":");
  appendJsonString(out, note.wallTime);
  put(out, ",\"note\":");
  appendJsonString(out, note.text);
  put(out, "}\n");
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
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < abi::kDriverEntryCount; ++i)
    if (r.entry == abi::kDriverEntries[i].name) index = i;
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
  char text[] = "0000-00-00T00:00:00.000000Z";
  // Fills `width` digits of `value` ending before `end`.
  auto digits = [&](std::size_t end, int width, std::uint32_t value) {
    for (int i = 1; i <= width; ++i, value /= 10)
      text[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  digits(4, 4, static_cast<std::uint32_t>(static_cast<int>(date.year())));
  digits(7, 2, static_cast<unsigned>(date.month()));
  digits(10, 2, static_cast<unsigned>(date.day()));
  digits(13, 2, second / 3600);
  digits(16, 2, second / 60 % 60);
  digits(19, 2, second % 60);
  digits(26, 6, micro);
  out.append(text, sizeof text - 1);
}

}  // namespace orvane::iotrace
