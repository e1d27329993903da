#include "iotrace/record_json_writer.h"

#include <cstdint>
#include <string_view>

#include "abi/gpib_codes.h"
#include "iotrace/record_pieces.h"

namespace orvane::iotrace {
using namespace pieces;
namespace {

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

}  // namespace

std::string jsonString(const std::string& text) {
  return rendered([&](LineWriter& out) { appendJsonString(out, text); });
}

std::string jsonBytes(const Bytes& bytes) {
  return rendered([&](LineWriter& out) { appendJsonBytes(out, bytes); });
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

void appendJson(std::string& line, const TraceNote& note) {
  LineWriter out(line);
  put(out, "{\"time\":");
  appendJsonString(out, note.wallTime);
  put(out, ",\"note\":");
  appendJsonString(out, note.text);
  put(out, "}\n");
  out.flush();
}

std::string renderJson(const TraceRecord& record) {
  std::string line;
  appendJson(line, record);
  return line;
}

std::string renderJson(const TraceNote& note) {
  std::string line;
  appendJson(line, note);
  return line;
}

}  // namespace orvane::iotrace
