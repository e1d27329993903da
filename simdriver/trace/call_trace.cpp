#include "simdriver/trace/call_trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "simdriver/bus/bus_state.h"
#include "simdriver/bus/gpib_codes.h"

namespace orvane::sim::trace {
namespace {

struct TraceFile {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool opened = false;
};

TraceFile& traceFile() {
  static TraceFile* trace = new TraceFile;
  return *trace;
}

std::FILE* openTrace(TraceFile& t) {
  if (!t.opened) {
    t.opened = true;
    const char* path = std::getenv("ORVANE_SIM_TRACE");
    if (path != nullptr && *path != '\0') t.file = std::fopen(path, "wb");  // the same bytes on every platform
  }
  return t.file;
}

void writeLines(const std::string& text) {
  TraceFile& t = traceFile();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (std::FILE* file = openTrace(t)) {
    std::fputs(text.c_str(), file);
    std::fflush(file);
  }
}

thread_local bool recording = false;
thread_local std::vector<std::string> pendingNotes;

struct BitName {
  std::int32_t bit;
  const char* name;
};
constexpr BitName kStatusBits[] = {
    {gpib::ERR, "ERR"}, {gpib::TIMO, "TIMO"}, {gpib::END, "END"}, {gpib::SRQI, "SRQI"},
    {gpib::RQS, "RQS"}, {gpib::CMPL, "CMPL"}, {gpib::LOK, "LOK"},   {gpib::REM, "REM"},
    {gpib::CIC, "CIC"}, {gpib::ATN, "ATN"},   {gpib::TACS, "TACS"}, {gpib::LACS, "LACS"},
    {gpib::DTAS, "DTAS"}, {gpib::DCAS, "DCAS"}};

constexpr BitName kErrors[] = {
    {gpib::EDVR, "EDVR"}, {gpib::ECIC, "ECIC"}, {gpib::ENOL, "ENOL"}, {gpib::EADR, "EADR"},
    {gpib::EARG, "EARG"}, {gpib::ESAC, "ESAC"}, {gpib::EABO, "EABO"}, {gpib::ENEB, "ENEB"},
    {gpib::EDMA, "EDMA"}, {gpib::EOIP, "EOIP"}, {gpib::ECAP, "ECAP"}, {gpib::EFSO, "EFSO"},
    {gpib::EBUS, "EBUS"}, {gpib::ESTB, "ESTB"}, {gpib::ESRQ, "ESRQ"}, {gpib::ETAB, "ETAB"},
    {gpib::ELCK, "ELCK"}, {gpib::EARM, "EARM"}, {gpib::EHDL, "EHDL"}, {gpib::ECFG, "ECFG"},
    {gpib::EWIP, "EWIP"}, {gpib::ERST, "ERST"}, {gpib::EPWR, "EPWR"}};

bool printable(const std::uint8_t* b, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n)
    if ((b[n] < 0x20 && b[n] != '\n' && b[n] != '\r' && b[n] != '\t') || b[n] > 0x7E) return false;
  return true;
}

}  // namespace

bool enabled() {
  TraceFile& t = traceFile();
  std::lock_guard<std::mutex> guard(t.mutex);
  return openTrace(t) != nullptr;
}

void note(const std::string& line) { writeLines(line + "\n"); }

void noteData(const char* label, const void* bytes, std::size_t count) {
  if (!recording) return;
  std::string line = std::string(label) + " " + std::to_string(count) + " byte" + (count == 1 ? "" : "s");
  if (count > 0) {
    const std::string data = formatBytes(bytes, count);
    line += (data[0] == '\n' ? ":" : ": ") + data;  // a hex dump starts on a line of its own
  }
  pendingNotes.push_back(line);
}

void noteByte(const char* label, std::uint8_t value) { noteValue(label, value, 2); }

void noteValue(const char* label, std::int64_t value, int hexDigits) {
  if (!recording) return;
  char text[32];
  if (hexDigits > 0)
    std::snprintf(text, sizeof text, "0x%0*llX", hexDigits, static_cast<unsigned long long>(value));
  else
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  pendingNotes.push_back(std::string(label) + " " + text);
}

void noteText(const char* label, const std::string& text) {
  if (!recording) return;
  pendingNotes.push_back(std::string(label) + " \"" + text + "\"");
}

std::string statusText(std::int32_t ibsta) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(ibsta) & 0xFFFFu);
  std::string names;
  for (const BitName& b : kStatusBits) {
    if (!(ibsta & b.bit)) continue;
    if (!names.empty()) names += ' ';
    names += b.name;
  }
  return std::string(hex) + " (" + names + ")";
}

std::string errorName(std::int32_t iberr) {
  for (const BitName& e : kErrors)
    if (e.bit == iberr) return e.name;
  return "error " + std::to_string(iberr);
}

std::string formatBytes(const void* bytes, std::size_t count) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  std::string text;
  if (printable(b, count)) {
    text = "\"";
    for (std::size_t n = 0; n < count; ++n) {
      if (b[n] == '\n') text += "\\n";
      else if (b[n] == '\r') text += "\\r";
      else if (b[n] == '\t') text += "\\t";
      else if (b[n] == '"' || b[n] == '\\') text += std::string("\\") + static_cast<char>(b[n]);
      else text += static_cast<char>(b[n]);
    }
    return text + "\"";
  }
  for (std::size_t row = 0; row < count; row += 16) {
    char line[96];
    int at = std::snprintf(line, sizeof line, "\n      %04zx ", row);
    std::string ascii;
    for (std::size_t n = row; n < row + 16; ++n) {
      if (n < count) {
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " %02x", b[n]);
        ascii += (b[n] >= 0x20 && b[n] < 0x7F) ? static_cast<char>(b[n]) : '.';
      } else {
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "   ");
      }
    }
    text += line + std::string("  ") + ascii;
  }
  return text;
}

EntryRecord::EntryRecord(const char* name, const std::function<std::vector<std::string>()>& arguments) {
  if (!enabled()) return;
  active_ = true;
  recording = true;
  pendingNotes.clear();
  head_ = name;
  head_ += "(";
  const std::vector<std::string> words = arguments();
  for (std::size_t n = 0; n < words.size(); ++n) head_ += (n ? ", " : "") + words[n];
  head_ += ")";
}

EntryRecord::~EntryRecord() {
  if (active_) recording = false;
}

void EntryRecord::finish(std::optional<std::int64_t> result, bool withStatus) {
  if (!active_) return;
  recording = false;
  std::string text = head_;
  if (result) text += " -> " + std::to_string(*result);
  text += "\n";
  for (const std::string& n : pendingNotes) text += "    " + n + "\n";
  pendingNotes.clear();
  if (withStatus) {
    const Status s = threadStatus();
    text += "    ibsta " + statusText(s.sta) + "  iberr " + std::to_string(s.err);
    if (s.sta & gpib::ERR) text += " (" + errorName(s.err) + ")";
    text += "  ibcntl " + std::to_string(s.cntl) + "\n";
  }
  writeLines(text);
  active_ = false;
}

}  // namespace orvane::sim::trace
