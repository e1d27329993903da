#include "iotrace/trace_record.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "iotrace/json_value.h"
#include "abi/gpib_codes.h"

namespace orvane::iotrace {
namespace {

struct Named {
  std::int32_t value;
  const char* name;
};

constexpr Named kStatusBits[] = {
    {gpib::ERR, "ERR"}, {gpib::TIMO, "TIMO"}, {gpib::END, "END"}, {gpib::SRQI, "SRQI"},
    {gpib::RQS, "RQS"}, {gpib::CMPL, "CMPL"}, {gpib::LOK, "LOK"},   {gpib::REM, "REM"},
    {gpib::CIC, "CIC"}, {gpib::ATN, "ATN"},   {gpib::TACS, "TACS"}, {gpib::LACS, "LACS"},
    {gpib::DTAS, "DTAS"}, {gpib::DCAS, "DCAS"}};

constexpr Named kErrors[] = {
    {gpib::EDVR, "EDVR"}, {gpib::ECIC, "ECIC"}, {gpib::ENOL, "ENOL"}, {gpib::EADR, "EADR"},
    {gpib::EARG, "EARG"}, {gpib::ESAC, "ESAC"}, {gpib::EABO, "EABO"}, {gpib::ENEB, "ENEB"},
    {gpib::EDMA, "EDMA"}, {gpib::EOIP, "EOIP"}, {gpib::ECAP, "ECAP"}, {gpib::EFSO, "EFSO"},
    {gpib::EBUS, "EBUS"}, {gpib::ESTB, "ESTB"}, {gpib::ESRQ, "ESRQ"}, {gpib::ETAB, "ETAB"},
    {gpib::ELCK, "ELCK"}, {gpib::EARM, "EARM"}, {gpib::EHDL, "EHDL"}, {gpib::ECFG, "ECFG"},
    {gpib::EWIP, "EWIP"}, {gpib::ERST, "ERST"}, {gpib::EPWR, "EPWR"}};

constexpr Named kOptions[] = {
    {gpib::IbcPAD, "IbcPAD"}, {gpib::IbcSAD, "IbcSAD"}, {gpib::IbcTMO, "IbcTMO"}, {gpib::IbcEOT, "IbcEOT"},
    {gpib::IbcPPC, "IbcPPC"}, {gpib::IbcREADDR, "IbcREADDR"}, {gpib::IbcAUTOPOLL, "IbcAUTOPOLL"},
    {gpib::IbcCICPROT, "IbcCICPROT"}, {gpib::IbcIRQ, "IbcIRQ"}, {gpib::IbcSC, "IbcSC"}, {gpib::IbcSRE, "IbcSRE"},
    {gpib::IbcEOSrd, "IbcEOSrd"}, {gpib::IbcEOSwrt, "IbcEOSwrt"}, {gpib::IbcEOScmp, "IbcEOScmp"},
    {gpib::IbcEOSchar, "IbcEOSchar"}, {gpib::IbcPP2, "IbcPP2"}, {gpib::IbcTIMING, "IbcTIMING"},
    {gpib::IbcDMA, "IbcDMA"}, {gpib::IbcReadAdjust, "IbcReadAdjust"}, {gpib::IbcWriteAdjust, "IbcWriteAdjust"},
    {gpib::IbcSendLLO, "IbcSendLLO"}, {gpib::IbcSPollTime, "IbcSPollTime"}, {gpib::IbcPPollTime, "IbcPPollTime"},
    {gpib::IbcEndBitIsNormal, "IbcEndBitIsNormal"}, {gpib::IbcUnAddr, "IbcUnAddr"},
    {gpib::IbcSignalNumber, "IbcSignalNumber"}, {gpib::IbcBlockIfLocked, "IbcBlockIfLocked"},
    {gpib::IbcHSCableLength, "IbcHSCableLength"}, {gpib::IbcIst, "IbcIst"}, {gpib::IbcRsv, "IbcRsv"},
    {gpib::IbcLON, "IbcLON"}, {gpib::IbaSerialNumber, "IbaSerialNumber"}, {gpib::IbaBNA, "IbaBNA"}};

// Indexed by the time limit code.
constexpr const char* kTimeouts[] = {"TNONE", "T10us", "T30us", "T100us", "T300us", "T1ms",  "T3ms",
                                     "T10ms", "T30ms", "T100ms", "T300ms", "T1s",   "T3s",   "T10s",
                                     "T30s",  "T100s", "T300s", "T1000s"};
static_assert(std::size(kTimeouts) == gpib::kTimeoutCodes);

constexpr struct {
  ArgRole role;
  const char* name;
} kRoleNames[] = {
    {ArgRole::Ud, "ud"},           {ArgRole::Board, "board"},     {ArgRole::Pad, "pad"},
    {ArgRole::Sad, "sad"},         {ArgRole::Timeout, "tmo"},     {ArgRole::Eot, "eot"},
    {ArgRole::Eos, "eos"},         {ArgRole::Option, "option"},   {ArgRole::Setting, "setting"},
    {ArgRole::Value, "v"},         {ArgRole::Mask, "mask"},       {ArgRole::Count, "count"},
    {ArgRole::Data, "data"},       {ArgRole::Commands, "commands"}, {ArgRole::Name, "name"},
    {ArgRole::Buffer, "buffer"},   {ArgRole::AsyncBuffer, "async_buffer"}, {ArgRole::Address, "addr"},
    {ArgRole::AddressList, "addrs"}, {ArgRole::Results, "results"}, {ArgRole::Found, "found"},
    {ArgRole::Limit, "limit"},     {ArgRole::EndMode, "mode"},    {ArgRole::OutValue, "value"},
    {ArgRole::StatusByte, "spr"},  {ArgRole::PollByte, "ppr"},    {ArgRole::Lines, "lines"},
    {ArgRole::OutFlag, "flag"},    {ArgRole::OutStatus, "status_byte"}, {ArgRole::OutRqs, "rqs_status"},
    {ArgRole::Word, "word"}};

const char* nameOf(const Named* begin, const Named* end, std::int64_t value) {
  for (const Named* n = begin; n != end; ++n)
    if (n->value == value) return n->name;
  return nullptr;
}

// Joins its parts; GCC 12 at -O3 takes a literal + string for an overlapping copy.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

std::string hex(std::int64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

bool isPointerRole(ArgRole role) {
  switch (role) {
    case ArgRole::Data: case ArgRole::Commands: case ArgRole::Name: case ArgRole::Buffer:
    case ArgRole::AsyncBuffer: case ArgRole::AddressList: case ArgRole::Results: case ArgRole::Found:
    case ArgRole::OutValue: case ArgRole::StatusByte: case ArgRole::PollByte: case ArgRole::Lines:
    case ArgRole::OutFlag: case ArgRole::OutStatus: case ArgRole::OutRqs:
      return true;
    default:
      return false;
  }
}

// Roles whose text says more than the number does.
bool decoded(ArgRole role) {
  switch (role) {
    case ArgRole::Timeout: case ArgRole::Eos: case ArgRole::Option: case ArgRole::Mask: case ArgRole::Address:
    case ArgRole::EndMode:
      return true;
    default:
      return false;
  }
}

std::string addressText(std::int64_t word) {
  const auto address = static_cast<std::uint16_t>(word);
  if (address == gpib::NOADDR) return "NOADDR";
  const int pad = address & 0xFF;
  const int sad = address >> 8;
  return sad == 0 ? std::to_string(pad) : std::to_string(pad) + "/" + hex(sad, 2);
}

std::string outputText(const TraceOutput& output) {
  auto one = [&](std::int64_t value) {
    switch (output.role) {
      case ArgRole::StatusByte: case ArgRole::PollByte: case ArgRole::OutStatus: case ArgRole::OutRqs:
      case ArgRole::Results:
        return hex(value & 0xFF, 2);
      case ArgRole::Lines:
        return hex(value & 0xFFFF, 4);
      case ArgRole::Found:
        return addressText(value);
      default:
        return std::to_string(value);
    }
  };
  std::string text = std::string(roleName(output.role)) + " ";
  const bool isList = output.role == ArgRole::Results || output.role == ArgRole::Found;
  if (!isList) return text + (output.values.empty() ? "?" : one(output.values.front()));
  text += "[";
  for (std::size_t i = 0; i < output.values.size(); ++i) {
    if (i) text += ", ";
    text += one(output.values[i]);
  }
  return text + "]";
}

std::string timeOfDay(const std::string& wallTime) {
  // "2026-12-24T10:21:27.123456Z" -> "10:21:27.123456"
  const auto at = wallTime.find('T');
  if (at == std::string::npos) return wallTime;
  std::string time = wallTime.substr(at + 1);
  if (!time.empty() && time.back() == 'Z') time.pop_back();
  return time;
}

std::string seconds(std::int64_t micros) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%06llds", static_cast<long long>(micros / 1000000),
                static_cast<long long>((micros < 0 ? -micros : micros) % 1000000));
  return text;
}

std::optional<abi::EntryForm> formOf(const std::string& entry) {
  for (const abi::EntryInfo& info : abi::kDriverEntries)
    if (entry == info.name) return info.form;
  return std::nullopt;
}

// Bytes in double quotes with \n \r \t \" \\ escapes; every other byte outside
// printable ASCII in `otherEscape` ("\\x%02x" for the text lines, "\\u%04x" for JSON).
std::string quoted(const std::uint8_t* bytes, std::size_t count, const char* otherEscape) {
  std::string out = "\"";
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    }
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, otherEscape, c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonString(const std::string& text) {
  return quoted(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "\\u%04x");
}

bool printableText(const Bytes& bytes) {
  for (std::uint8_t b : bytes)
    if ((b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b > 0x7E) return false;
  return true;
}

// "hex" keeps every byte; "text" is there for readers when all are printable.
std::string jsonBytes(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hexText;
  for (std::uint8_t b : bytes) {
    hexText += digits[b >> 4];
    hexText += digits[b & 15];
  }
  std::string out = "\"hex\":\"" + hexText + "\"";
  if (printableText(bytes)) out += ",\"text\":" + jsonString(std::string(bytes.begin(), bytes.end()));
  return out;
}

std::string jsonList(const std::vector<std::int64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

const char* roleName(ArgRole role) {
  for (const auto& r : kRoleNames)
    if (r.role == role) return r.name;
  return "word";
}

std::optional<ArgRole> roleNamed(std::string_view name) {
  for (const auto& r : kRoleNames)
    if (name == r.name) return r.role;
  return std::nullopt;
}

std::string statusText(std::int32_t ibsta) {
  std::string names;
  for (const Named& b : kStatusBits)
    if (ibsta & b.value) {
      if (!names.empty()) names += ' ';
      names += b.name;
    }
  return hex(static_cast<std::uint32_t>(ibsta) & 0xFFFFu, 4) + " (" + names + ")";
}

std::string errorName(std::int32_t iberr) {
  const char* name = nameOf(std::begin(kErrors), std::end(kErrors), iberr);
  return name ? name : "error " + std::to_string(iberr);
}

std::string quoteBytes(const Bytes& bytes) { return quoted(bytes.data(), bytes.size(), "\\x%02x"); }

std::string argumentText(const TraceArgument& argument) {
  const std::int64_t w = argument.word;
  if (isPointerRole(argument.role) && w == 0) return "NULL";
  switch (argument.role) {
    case ArgRole::Timeout:
      return w >= 0 && w < gpib::kTimeoutCodes ? kTimeouts[w] : std::to_string(w);
    case ArgRole::Eos: {
      std::string modes;
      if (w & gpib::REOS) modes += " REOS";
      if (w & gpib::XEOS) modes += " XEOS";
      if (w & gpib::BIN) modes += " BIN";
      return hex(w & 0xFFFF, 4) + (modes.empty() ? "" : " (" + modes.substr(1) + " " + hex(w & 0xFF, 2) + ")");
    }
    case ArgRole::Option: {
      const char* name = nameOf(std::begin(kOptions), std::end(kOptions), w);
      return name ? name : hex(w, 4);
    }
    case ArgRole::Mask:
      return statusText(static_cast<std::int32_t>(w));
    case ArgRole::Address:
      return addressText(w);
    case ArgRole::EndMode: {
      std::string mode = (w & 0xFF) == gpib::NLend ? "NLend" : (w & 0xFF) == gpib::DABend ? "DABend"
                         : (w & 0xFF) == gpib::NULLend ? "NULLend" : hex(w & 0xFF, 2);
      return (w & gpib::STOPend) ? mode + "|STOPend" : mode;
    }
    case ArgRole::Data: case ArgRole::Commands: case ArgRole::Name:
      return argument.bytes ? quoteBytes(*argument.bytes) : "?";
    case ArgRole::AddressList: {
      std::string text = "[";
      for (std::size_t i = 0; i < argument.list.size(); ++i) {
        if (i) text += ", ";
        text += addressText(argument.list[i]);
      }
      return text + "]";
    }
    case ArgRole::Word:
      return hex(w, 8);
    default:
      return std::to_string(w);
  }
}

std::string renderText(const TraceRecord& r) {
  std::string line = cat({"#", std::to_string(r.sequence), " ", timeOfDay(r.wallTime), " t", std::to_string(r.thread)});
  if (r.simulatedMicros) line += cat({" sim ", seconds(*r.simulatedMicros)});
  line += cat({"  ", r.entry, "("});
  for (std::size_t i = 0; i < r.arguments.size(); ++i) {
    const TraceArgument& a = r.arguments[i];
    if (i) line += ", ";
    line += roleName(a.role);
    // Storage the driver fills is shown by what it holds afterwards, not by its address.
    const bool filled = isPointerRole(a.role) && a.role != ArgRole::Data && a.role != ArgRole::Commands &&
                        a.role != ArgRole::Name && a.role != ArgRole::AddressList;
    if (!filled || a.word == 0) line += cat({"=", argumentText(a)});
  }
  line += ")";
  if (r.result) {
    const auto form = formOf(r.entry);
    line += " = ";
    line += form == abi::EntryForm::Status || form == abi::EntryForm::PerThread
                ? hex(static_cast<std::uint32_t>(*r.result), 4)
                : std::to_string(*r.result);
  }
  if (r.hasStatus) {
    line += cat({"  ibsta ", statusText(r.ibsta)});
    if (r.ibsta & gpib::ERR) line += cat({" iberr ", errorName(r.iberr)});
    line += cat({" ibcntl ", std::to_string(r.ibcntl)});
  }
  if (r.received) line += cat({"  received ", std::to_string(r.received->size()), " ", quoteBytes(*r.received)});
  for (const TraceOutput& output : r.outputs) line += cat({"  ", outputText(output)});
  line += cat({"  (", std::to_string(r.durationMicros), " us"});
  if (r.simulatedDurationMicros && *r.simulatedDurationMicros != 0)
    line += cat({", sim +", seconds(*r.simulatedDurationMicros)});
  return line + ")\n";
}

std::string renderJson(const TraceRecord& r) {
  std::string out = cat({"{\"seq\":", std::to_string(r.sequence), ",\"time\":", jsonString(r.wallTime), ",\"us\":",
                         std::to_string(r.durationMicros)});
  if (r.simulatedMicros) out += cat({",\"sim_us\":", std::to_string(*r.simulatedMicros)});
  if (r.simulatedDurationMicros) out += cat({",\"sim_duration_us\":", std::to_string(*r.simulatedDurationMicros)});
  out += cat({",\"thread\":", std::to_string(r.thread), ",\"entry\":", jsonString(r.entry), ",\"args\":["});
  for (std::size_t i = 0; i < r.arguments.size(); ++i) {
    const TraceArgument& a = r.arguments[i];
    if (i) out += ',';
    out += cat({"{\"role\":\"", roleName(a.role), "\",\"word\":", std::to_string(a.word)});
    if (decoded(a.role)) out += cat({",\"shown\":", jsonString(argumentText(a))});
    if (a.bytes) out += cat({",", jsonBytes(*a.bytes)});
    if (a.role == ArgRole::AddressList && a.word != 0) out += cat({",\"list\":", jsonList(a.list)});
    out += '}';
  }
  out += ']';
  if (r.result) out += cat({",\"result\":", std::to_string(*r.result)});
  if (r.hasStatus) {
    out += cat({",\"ibsta\":", std::to_string(r.ibsta), ",\"bits\":["});
    bool first = true;
    for (const Named& b : kStatusBits)
      if (r.ibsta & b.value) {
        out += cat({first ? "\"" : ",\"", b.name, "\""});
        first = false;
      }
    out += cat({"],\"iberr\":", std::to_string(r.iberr)});
    if (r.ibsta & gpib::ERR) out += cat({",\"error\":", jsonString(errorName(r.iberr))});
    out += cat({",\"ibcntl\":", std::to_string(r.ibcntl)});
  }
  if (r.received) out += cat({",\"received\":{", jsonBytes(*r.received), "}"});
  if (!r.outputs.empty()) {
    out += ",\"out\":[";
    for (std::size_t i = 0; i < r.outputs.size(); ++i)
      out += cat({i ? ",{\"role\":\"" : "{\"role\":\"", roleName(r.outputs[i].role), "\",\"values\":",
                  jsonList(r.outputs[i].values), "}"});
    out += ']';
  }
  return out + "}\n";
}

std::string renderText(const TraceNote& note) { return "# " + timeOfDay(note.wallTime) + " " + note.text + "\n"; }

std::string renderJson(const TraceNote& note) {
  return "{\"time\":" + jsonString(note.wallTime) + ",\"note\":" + jsonString(note.text) + "}\n";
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
    if (item.kind != JsonValue::Kind::Integer) throw LineFault{std::string(what) + " holds something that is not an integer"};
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
  if (const JsonValue* sim = maybe(object, "sim_us", JsonValue::Kind::Integer, "an integer")) r.simulatedMicros = sim->integer;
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
  const EntryRoles& roles = kEntryRoles[*index];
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
    if (const JsonValue* list = maybe(item, "list", JsonValue::Kind::Array, "a list")) a.list = integersOf(*list, "\"list\"");
    r.arguments.push_back(std::move(a));
  }
  if (const JsonValue* result = maybe(object, "result", JsonValue::Kind::Integer, "an integer")) r.result = result->integer;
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
  } catch (const LineFault& fault) {
    parsed.problem = fault.reason;
  }
  return parsed;
}

std::string wallTimeNow() {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<microseconds> time{now - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
  return text;
}

}  // namespace orvane::iotrace
