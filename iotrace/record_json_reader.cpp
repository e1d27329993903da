#include "iotrace/record_json_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "iotrace/entry_names.h"
#include "iotrace/json_value.h"

namespace orvane::iotrace {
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

}  // namespace orvane::iotrace
