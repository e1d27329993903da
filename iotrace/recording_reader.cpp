#include "iotrace/recording_reader.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "iotrace/json_value.h"

namespace orvane::iotrace {
namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

// What follows the last record of a recording still open, or of one whose
// program was killed: the rest of the file, grown ahead of the records, is
// zero bytes.
bool zeroTail(const std::string& text) { return !text.empty() && text.find_first_not_of('\0') == std::string::npos; }

// Whether nothing but zero bytes is left of the input (reading them).
bool onlyZerosLeft(std::istream& input) {
  return std::all_of(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>(),
                     [](char c) { return c == '\0'; });
}

// A line of the text rendering: a note ("# 10:43:19.770963 ...") or a call ("#12 10:43:...").
bool textTraceLine(const std::string& line) {
  std::size_t at = line.size() > 1 && line[0] == '#' ? 1 : std::string::npos;
  if (at == std::string::npos) return false;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  const auto digit = [&line](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  return at < line.size() && line[at] == ' ' && digit(at + 1) && digit(at + 2) && at + 3 < line.size() &&
         line[at + 3] == ':' && digit(at + 4) && digit(at + 5) && at + 6 < line.size() && line[at + 6] == ':';
}

// A first line of a bench file: a comment, a [table] or a key = value.
bool benchFileLine(const std::string& line) {
  if (line.empty()) return false;
  if (line[0] == '#' || line[0] == '[') return true;
  std::size_t at = 0;
  while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_' || line[at] == '-'))
    ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return at > 0 && at < line.size() && line[at] == '=';
}

// A line of orvane-host's own report of the class's calls (--trace-file *.jsonl).
bool hostReportLine(const std::string& line) {
  std::string problem;
  const std::optional<JsonValue> value = parseJson(line, &problem);
  return value && value->kind == JsonValue::Kind::Object && value->member("method") && !value->member("entry");
}

}  // namespace

// "a call of ibrd is not recorded: ...", as the recorder notes a record it could not make.
bool noteSaysCallsDropped(const TraceNote& note) {
  const std::string& t = note.text;
  return (t.rfind("a call of ", 0) == 0 && t.find(" is not recorded") != std::string::npos) ||
         t.find("calls dropped") != std::string::npos || t.find("calls were dropped") != std::string::npos;
}

RecordingReader::RecordingReader(std::istream& input, std::string name, std::ostream& notices)
    : input_(input), name_(std::move(name)), notices_(notices) {}

bool RecordingReader::fail(const std::string& reason) {
  // The false result lets next() return this call directly. With done_ set, later calls to next()
  // also return false and the message stays as it is.
  problem_ = name_ + ":" + std::to_string(lineNumber_) + ": " + reason;
  done_ = true;
  return false;
}

bool RecordingReader::cutShort() {
  done_ = true;
  notices_ << name_ << ":" << lineNumber_
           << ": the last record is cut short (its program ended while writing it); the records before it are read"
           << std::endl;
  return false;
}

std::string RecordingReader::checkRecord(const TraceRecord& r) const {
  const std::string seq = std::to_string(r.sequence);
  if (r.sequence == 0) return "seq 0: calls are numbered from 1";
  if (lastSequence_ != 0 && r.sequence == lastSequence_)
    return "seq " + seq + " is used twice (also on line " + std::to_string(lastSequenceLine_) + ")";
  if (r.sequence < lastSequence_)
    return "seq " + seq + " comes after seq " + std::to_string(lastSequence_) + " (line " +
           std::to_string(lastSequenceLine_) + "): the records are out of order";
  // With 4 as the last number, 8 is reported as "calls 5 to 7 are missing" unless a note excused
  // the gap. Before the first record the last number is 0, so a recording that starts at 2 lacks
  // call 1. A note excuses gaps only: repeated and falling numbers were refused above.
  if (r.sequence != lastSequence_ + 1 && !dropped_) {
    const std::string first = std::to_string(lastSequence_ + 1);
    const std::string last = std::to_string(r.sequence - 1);
    return "seq " + seq + " follows seq " + std::to_string(lastSequence_) + ": call" +
           (first == last ? " " + first + " is" : "s " + first + " to " + last + " are") +
           " missing, and no note says calls were dropped";
  }
  if (r.received && !r.received->empty() && r.hasStatus && r.ibcntl < 0)
    return r.entry + " received " + std::to_string(r.received->size()) + " byte(s) but its ibcntl is " +
           std::to_string(r.ibcntl);
  return "";
}

bool RecordingReader::next(ParsedLine& line) {
  while (!done_) {
    if (!std::getline(input_, text_)) {
      done_ = true;
      if (input_.bad()) return fail("cannot be read further");
      return false;
    }
    ++lineNumber_;
    const bool cut = input_.eof();  // the last line had no newline
    if (cut && zeroTail(text_)) {
      done_ = true;
      return false;
    }
    // A program killed while it copied its last record leaves the bytes the
    // copy reached, zero bytes in place of the others, then the zero bytes
    // ahead of the records: no record holds a zero byte. Zero bytes with more
    // records after them are a fault.
    bool mayBeCut = false;
    if (text_.find('\0') != std::string::npos) {
      if (!onlyZerosLeft(input_)) return fail("not JSON: zero bytes in the middle of the recording");
      done_ = true;
      text_.erase(text_.find_last_not_of('\0') + 1);
      if (text_.find('\0') != std::string::npos || (text_.empty() && !cut)) return cutShort();
      mayBeCut = true;  // or whole but for its newline
    }
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    if (blank(text_)) continue;
    if (!seenContent_ && textTraceLine(text_))
      return fail("this is a trace in text lines; JSON Lines are needed (record to a file whose name ends in .jsonl)");
    line = parseJsonLine(text_);
    if (!seenContent_ && !line.problem.empty() && benchFileLine(text_))
      return fail(
          "this is a bench file (TOML), not a recording; recordings are JSON Lines, written where "
          "ORVANE_CAPTURE_FILE or ORVANE_SIM_TRACE names a .jsonl file");
    if (!seenContent_ && !line.problem.empty() && hostReportLine(text_))
      return fail(
          "this is orvane-host's report of the class's calls, not a recording of the driver's calls; "
          "record with the capture driver (ORVANE_CAPTURE_FILE) or the simulator's trace (ORVANE_SIM_TRACE)");
    seenContent_ = true;
    if (!line.problem.empty() && mayBeCut) return cutShort();
    if (!line.problem.empty())
      return fail(line.problem + (cut ? " (the recording ends in the middle of this line: truncated?)" : ""));
    if (line.note) {
      if (noteSaysCallsDropped(*line.note)) dropped_ = true;
      return true;
    }
    const std::string fault = checkRecord(*line.record);
    if (!fault.empty()) return fail(fault);
    lastSequence_ = line.record->sequence;
    lastSequenceLine_ = lineNumber_;
    dropped_ = false;
    return true;
  }
  return false;
}

}  // namespace orvane::iotrace
