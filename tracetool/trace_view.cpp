/*
 * Writes a recording as one HTML page: a template with style and script put in at their markers
 * and the calls embedded as JSON. PageWriter streams it: the constructor writes up to the open
 * "rows" array, add() appends a row per call or note, and finish() closes the array and writes
 * what is complete only at the end, such as names, shared values and the summary. They must run in
 * that order, finish() once and after a walk without fault. writeTracePage and viewCommand drive
 * it; the status words are parsed from an embedded page.
 */
#include "tracetool/trace_view.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "iotrace/opened_address.h"
#include "tracetool/trace_summary.h"
#include "viewer_page.h"
#include "viewer_script.h"
#include "viewer_style.h"
#include "status_errors_page.h"

namespace orvane::tracetool {
namespace {

using iotrace::TraceRecord;

// A view of all N bytes of an embedded array, made without a copy; a zero byte does not end it.
template <std::size_t N>
std::string_view textOf(const unsigned char (&bytes)[N]) {
  return {reinterpret_cast<const char*>(bytes), N};
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// "| a | b | c |" -> {"a", "b", "c"}
std::vector<std::string> tableCells(std::string_view line) {
  std::vector<std::string> cells;
  // A line that does not begin and end with | gives no cells, and parseStatusWords then passes
  // over it.
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return cells;
  line = line.substr(1, line.size() - 2);
  std::size_t start = 0;
  // Runs one step past the last character, because the closing | is cut off and the last cell
  // would otherwise be lost. "| a || b |" gives "a", "" and "b".
  for (std::size_t i = 0; i <= line.size(); ++i)
    if (i == line.size() || line[i] == '|') {
      cells.push_back(trimmed(line.substr(start, i - start)));
      start = i + 1;
    }
  return cells;
}

// "\"System error\"" -> "System error"
std::string unquoted(const std::string& text) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
}

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string jsonNumber(std::int64_t value) { return std::to_string(value); }

template <class T>
std::string jsonOptional(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

// Writes the page: the template with the style, the data as it streams in,
// and the script.
class PageWriter {
 public:
  explicit PageWriter(std::ostream& page) : page_(page) {
    const std::string_view html = textOf(viewerPageText);
    // The template must hold all three markers in the order style, data, script: the lengths below
    // are differences of their positions.
    const auto style = html.find(kStyleMarker), data = html.find(kDataMarker), script = html.find(kScriptMarker);
    page_ << html.substr(0, style) << textOf(viewerStyleText);
    page_ << html.substr(style + kStyleMarker.size(), data - style - kStyleMarker.size());
    page_ << "<script type=\"application/json\" id=\"trace-data\">{\"rows\":[";
    // tail_ and end_ are views into the embedded template, kept until finish() writes the script
    // between them.
    tail_ = html.substr(data + kDataMarker.size(), script - data - kDataMarker.size());
    end_ = html.substr(script + kScriptMarker.size());
  }

  void add(const WalkItem& item) {
    // The first item with a known time, call or note, becomes the zero of the page's clock. Items
    // without a time get null.
    if (!base_ && item.epochMicros) {
      base_ = *item.epochMicros;
      baseTime_ = item.record ? item.record->wallTime : item.note->wallTime;
    }
    // The comma goes before every row but the first, so none is left hanging when the array is
    // closed.
    page_ << (rows_++ ? ",\n" : "\n");
    const std::string t = item.epochMicros && base_ ? jsonNumber(*item.epochMicros - *base_) : "null";
    // A note carries its full distance from the base and leaves lastStart_ alone, so the steps
    // between calls run across it.
    if (item.note) {
      summary_.addNote();
      page_ << "{\"note\":" << pageString(item.note->text) << ",\"t\":" << t << "}";
      return;
    }
    const TraceRecord& r = *item.record;
    summary_.addCall(r, item.device);
    // Entries are numbered in the order they first appear. The row holds the number, and
    // entryNames_ keeps the names in the same order for finish().
    auto [entry, added] = entries_.try_emplace(r.entry, static_cast<int>(entries_.size()));
    if (added) entryNames_.push_back(r.entry);
    // The starts (wall clock and simulated) as steps from the call before: fewer digits to read.
    std::string start = "null";
    if (item.epochMicros && base_) {
      // Calls at 1000, 1250 and 1900 us after the base are written as 1000, 250 and 650. A call
      // without a time leaves lastStart_ as it was, so the next step counts from the last known
      // start.
      const std::int64_t at = *item.epochMicros - *base_;
      start = jsonNumber(at - lastStart_);
      lastStart_ = at;
    }
    std::string simulated = "null";
    // The first step counts from 0 and so holds the simulated time itself; there is no base as
    // there is for the wall clock.
    if (r.simulatedMicros) {
      simulated = jsonNumber(*r.simulatedMicros - lastSimulated_);
      lastSimulated_ = *r.simulatedMicros;
    }
    // A row is an array without keys: its fields are known by position alone, so adding or moving
    // one changes the meaning of those after it for whatever reads the page.
    std::string row = joinText({"[", std::to_string(r.sequence), ",", start, ",", jsonNumber(r.durationMicros), ",",
                                simulated, ",", jsonOptional(r.simulatedDurationMicros), ",", std::to_string(r.thread),
                                ",", std::to_string(entry->second), ",", std::to_string(item.device), ","});
    const iotrace::TraceArgument* sent = nullptr;
    std::string arguments = "[";
    for (std::size_t i = 0; i < r.arguments.size(); ++i) {
      if (i) arguments += ',';
      arguments += pageString(iotrace::argumentShown(r.arguments[i]));
      // Only the first argument with recorded bytes fills the row's sent field; the texts of all
      // arguments are in the list before it.
      if (r.arguments[i].bytes && !sent) sent = &r.arguments[i];
    }
    arguments += "]";
    row += shared(arguments);
    row += ",";
    row += shared(pageString(iotrace::resultText(r)));
    row += ",";
    // null in place of ibsta marks a call without status, and the two zeros keep the later fields
    // in their positions.
    if (r.hasStatus)
      row += joinText({std::to_string(r.ibsta), ",", std::to_string(r.iberr), ",", std::to_string(r.ibcntl)});
    else row += "null,0,0";
    row += ",";
    row +=
        sent ? shared(pageString({reinterpret_cast<const char*>(sent->bytes->data()), sent->bytes->size()})) : "null";
    row += ",";
    row += r.received ? shared(pageString({reinterpret_cast<const char*>(r.received->data()), r.received->size()}))
                      : "null";
    row += ",";
    std::string outputs = "[";
    for (const iotrace::TraceOutput& o : r.outputs) {
      if (outputs.size() > 1) outputs += ',';
      outputs += pageString(iotrace::outputText(o));
    }
    if (r.found) {
      // An address found without a sad is passed on with 0.
      const iotrace::OpenedAddress found{r.found->board, r.found->pad, r.found->sad.value_or(0)};
      if (outputs.size() > 1) outputs += ',';
      outputs += pageString(joinText({"found ", iotrace::addressText(found)}));
    }
    outputs += "]";
    row += outputs == "[]" ? outputs : shared(outputs);
    row += "]";
    page_ << row;
  }

  void finish(const std::string& source, const std::vector<TraceDevice>& devices) {
    // 86,400,000,000 is the number of microseconds in a day, so the remainder is the base's time
    // of day: 10:43:19.5 gives 38,599,500,000.
    page_ << "\n],\n\"meta\":{\"source\":" << pageString(source) << ",\"baseTime\":" << pageString(baseTime_)
          << ",\"baseOfDay\":" << (base_ ? std::to_string(*base_ % 86'400'000'000LL) : "null") << "},\n";
    page_ << "\"entries\":[";
    for (std::size_t i = 0; i < entryNames_.size(); ++i) page_ << (i ? "," : "") << pageString(entryNames_[i]);
    page_ << "],\n\"devices\":[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const TraceDevice& d = devices[i];
      const char* kind = d.kind == TraceDevice::Kind::Board    ? "board"
                         : d.kind == TraceDevice::Kind::Device ? "device"
                                                               : "unknown";
      page_ << (i ? "," : "") << "{\"label\":" << pageString(d.label) << ",\"kind\":\"" << kind << "\"}";
    }
    page_ << "],\n\"errorNames\":{";
    bool first = true;
    // Only codes that occurred in calls counted as errors get a name here.
    for (const auto& [code, tally] : summary_.errorCodes()) {
      page_ << (first ? "" : ",") << "\"" << code << "\":" << pageString(iotrace::errorName(code));
      first = false;
    }
    page_ << "},\n\"shared\":[";
    // These values are JSON text already, so they are written as they are, without pageString.
    // Their order is the order of the indexes in the rows.
    for (std::size_t i = 0; i < sharedValues_.size(); ++i) page_ << (i ? ",\n" : "") << *sharedValues_[i];
    page_ << "],\n\"summary\":";
    writeSummary();
    page_ << ",\n\"words\":";
    writeWords();
    // Closes the data object and the script element that the constructor opened, then writes the
    // rest of the template around the viewer's script.
    page_ << "}</script>" << tail_ << textOf(viewerScriptText) << end_;
  }

 private:
  static constexpr std::string_view kStyleMarker = "/*@STYLE@*/";
  // Values that come back (the same arguments, results, messages, answers) are
  // written once, in "shared", and a row gives their index. The table is
  // bounded, so that the page's writer keeps its memory whatever the recording.
  static constexpr std::size_t kSharedValues = 100'000;
  // Longer texts are written in place. 100,000 values of at most 512 bytes hold the table to about
  // 51 MB of text.
  static constexpr std::size_t kLongestShared = 512;

  // The JSON text of `value`, or the index of its one copy in the shared table.
  std::string shared(const std::string& value) {
    // The callers pass strings and arrays, which begin with a quote or a bracket, while an index
    // is a bare number; that tells the two apart in a row.
    if (value.size() <= 4) return value;  // no shorter as an index
    if (const auto known = sharedIndex_.find(value); known != sharedIndex_.end()) return std::to_string(known->second);
    // Checked after the lookup, so values already in the table are still shared once it is full.
    if (value.size() > kLongestShared || sharedValues_.size() >= kSharedValues) return value;
    const auto [at, added] = sharedIndex_.emplace(value, static_cast<int>(sharedValues_.size()));
    // A pointer to the key is enough: unordered_map leaves its elements where they are when it
    // rehashes, and nothing is erased from this one.
    sharedValues_.push_back(&at->first);
    return std::to_string(at->second);
  }

  static constexpr std::string_view kDataMarker = "<!--@DATA@-->";
  static constexpr std::string_view kScriptMarker = "/*@SCRIPT@*/";

  void writeSummary() {
    const TraceSummary& s = summary_;
    page_ << "{\"calls\":" << s.calls() << ",\"errors\":" << s.errors() << ",\"notes\":" << s.notes()
          << ",\"simulated\":" << (s.hasSimulatedTime() ? "true" : "false") << ",\"entries\":[";
    bool first = true;
    for (const auto& [name, t] : s.entries()) {
      page_ << (first ? "" : ",") << "[" << pageString(name) << "," << t.calls << "," << t.errors << "," << t.micros
            << "]";
      first = false;
    }
    page_ << "],\"codes\":[";
    first = true;
    for (const auto& [code, t] : s.errorCodes()) {
      page_ << (first ? "" : ",") << "[" << code << "," << t.calls << "," << t.firstSequence << "]";
      first = false;
    }
    page_ << "],\"devices\":[";
    first = true;
    for (std::size_t i = 0; i < s.deviceTallies().size(); ++i) {
      const DeviceTally& d = s.deviceTallies()[i];
      // Devices without calls are left out, so each entry starts with i, its place in the
      // "devices" list that finish() writes.
      if (d.calls == 0) continue;
      page_ << (first ? "" : ",") << "[" << i << "," << d.calls << "," << d.errors << "," << d.bytesSent << ","
            << d.bytesReceived << "," << d.micros << "," << d.simulatedMicros << "]";
      first = false;
    }
    // Each list begins by closing the array before it; the last one is closed after both calls.
    auto slowList = [&](const char* name, const std::vector<SlowCall>& calls) {
      page_ << "],\"" << name << "\":[";
      for (std::size_t i = 0; i < calls.size(); ++i)
        page_ << (i ? "," : "") << "[" << calls[i].sequence << "," << calls[i].micros << "]";
    };
    slowList("slowest", s.slowest());
    slowList("slowestSimulated", s.slowestSimulated());
    page_ << "]}";
  }

  void writeWords() {
    const StatusWords& words = statusWords();
    page_ << "{\"bits\":[";
    for (std::size_t i = 0; i < words.bits.size(); ++i) {
      const auto& b = words.bits[i];
      page_ << (i ? "," : "") << "[" << b.value << "," << pageString(b.constant) << "," << pageString(b.shows) << ","
            << pageString(b.means) << "]";
    }
    page_ << "],\"errors\":[";
    for (std::size_t i = 0; i < words.errors.size(); ++i) {
      const auto& e = words.errors[i];
      page_ << (i ? "," : "") << "[" << pageString(e.code) << "," << pageString(e.constants) << ","
            << pageString(e.shows) << "," << pageString(e.cause) << "," << pageString(e.todo) << "]";
    }
    page_ << "]}";
  }

  std::ostream& page_;
  std::string_view tail_, end_;
  std::uint64_t rows_ = 0;
  std::int64_t lastStart_ = 0;
  std::int64_t lastSimulated_ = 0;
  std::unordered_map<std::string, int> sharedIndex_;
  std::vector<const std::string*> sharedValues_;
  std::optional<std::int64_t> base_;
  std::string baseTime_;
  TraceSummary summary_;
  std::map<std::string, int> entries_;
  std::vector<std::string> entryNames_;
};

}  // namespace

// Picks table rows by shape alone: four cells with the first starting with &h make a bit, five
// cells with the first all digits or "other" make an error. Other lines are passed over, and rows
// keep the order of the page.
StatusWords parseStatusWords(std::string_view page) {
  StatusWords words;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the page.
    if (end == std::string_view::npos) end = page.size();
    std::string_view line = page.substr(start, end - start);
    // With CRLF line ends the \r would be the last character, and tableCells would refuse the line
    // for not ending in |.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const std::vector<std::string> cells = tableCells(line);
    if (cells.size() == 4 && cells[0].rfind("&h", 0) == 0) {
      StatusWords::Bit bit;
      // The two characters &h are skipped and the rest is read in base 16: &h8000 gives 32768.
      bit.value = static_cast<std::int32_t>(std::strtol(cells[0].c_str() + 2, nullptr, 16));
      bit.constant = cells[1];
      bit.shows = unquoted(cells[2]);
      bit.means = cells[3];
      words.bits.push_back(std::move(bit));
    } else if (cells.size() == 5 && (allDigits(cells[0]) || cells[0] == "other")) {
      words.errors.push_back({cells[0], cells[1], unquoted(cells[2]), cells[3], cells[4]});
    }
  }
  return words;
}

const StatusWords& statusWords() {
  // Parsed at the first use and kept until the program ends, so the returned reference stays
  // valid; later calls do no parsing.
  static const StatusWords words = parseStatusWords(textOf(statusErrorsPageText));
  return words;
}

std::string pageString(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F && b != '<' && b != '>' && b != '&') {
      out += c;
    } else if (b == '\n') {
      out += "\\n";
    } else {
      out += "\\u00";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out + "\"";
}

// Writes to page while it reads, so after a fault page holds an unfinished beginning; finish() is
// then skipped and the reason is returned. An empty return value means the walk reported no fault
// and finish() ran.
std::string writeTracePage(std::istream& input, const std::string& name, const WalkOptions& window,
                           std::ostream& page) {
  DeviceMap devices;
  PageWriter writer(page);
  const WalkResult result =
      walkRecording(input, name, window, devices, [&](const WalkItem& item) { writer.add(item); });
  if (result.problem.empty()) writer.finish(name, devices.devices());
  return result.problem;
}

int viewCommand(const std::vector<std::string>& arguments, std::ostream&, std::ostream& err) {
  TraceArguments parsed = parseTraceArguments(arguments, true);
  if (parsed.problem.empty() && parsed.output.empty()) {
    // Standard input has no file name from which a page name could be made.
    if (parsed.recording == "-") {
      parsed.problem = "a recording from standard input needs -o PAGE.html";
    } else {
      // A dot starts an extension only in the last part of the path: a/trace.jsonl becomes
      // a/trace.html, while runs.v2/trace becomes runs.v2/trace.html.
      const auto dot = parsed.recording.find_last_of('.');
      const auto slash = parsed.recording.find_last_of("/\\");
      const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
      parsed.output = (extension ? parsed.recording.substr(0, dot) : parsed.recording) + ".html";
    }
  }
  if (!parsed.problem.empty()) {
    err << "orvane-trace: view: " << parsed.problem << "\n"
        << "usage: orvane-trace view RECORDING.jsonl [-o PAGE.html] [--from SEQ|TIME] [--to SEQ|TIME]\n";
    return kTrouble;
  }
  std::ofstream page(parsed.output, std::ios::binary);
  if (!page) {
    err << "orvane-trace: cannot write " << parsed.output << "\n";
    return kTrouble;
  }
  DeviceMap devices;
  std::optional<PageWriter> writer;
  writer.emplace(page);
  const int code = walkArguments(parsed, devices, err, [&](const WalkItem& item) { writer->add(item); });
  // The tables at the end are written only after a complete walk; otherwise the file is removed
  // below.
  if (code == kDone) writer->finish(parsed.recording == "-" ? "standard input" : parsed.recording, devices.devices());
  // Closing flushes what is still buffered, so a late write error, such as a full disk, shows in
  // the stream's state tested below. It also comes before std::remove because some platforms do
  // not remove an open file.
  page.close();
  if (code != kDone) {
    // No half page: a faulty recording leaves nothing to open.
    std::remove(parsed.output.c_str());
    return code;
  }
  if (!page) {
    err << "orvane-trace: cannot write " << parsed.output << "\n";
    std::remove(parsed.output.c_str());
    return kTrouble;
  }
  return kDone;
}

}  // namespace orvane::tracetool
