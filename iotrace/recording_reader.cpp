#include "iotrace/recording_reader.h"

#include <utility>

namespace orvane::iotrace {

RecordingReader::RecordingReader(std::istream& input, std::string name) : input_(input), name_(std::move(name)) {}

bool RecordingReader::next(ParsedLine& line) {
  if (!problem_.empty()) return false;
  while (std::getline(input_, text_)) {
    ++lineNumber_;
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    if (text_.empty()) continue;
    line = parseJsonLine(text_);
    if (line.problem.empty() && line.record) {
      if (line.record->sequence <= lastSequence_) line.problem = "seq " + std::to_string(line.record->sequence) + " does not follow " + std::to_string(lastSequence_);
      else lastSequence_ = line.record->sequence;
    }
    if (!line.problem.empty()) {
      problem_ = name_ + ":" + std::to_string(lineNumber_) + ": " + line.problem;
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace orvane::iotrace
