// Reads a JSON Lines recording one line at a time; strict about order and form.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

class RecordingReader {
 public:
  RecordingReader(std::istream& input, std::string name);  // name used in messages
  // The next line (a call or a note). false at the end, or at the first fault: then
  // problem() is "NAME:LINE: reason".
  bool next(ParsedLine& line);
  std::size_t lineNumber() const { return lineNumber_; }
  const std::string& problem() const { return problem_; }

 private:
  std::istream& input_;
  std::string name_;
  std::size_t lineNumber_ = 0;
  std::uint64_t lastSequence_ = 0;
  std::string problem_;
  std::string text_;
};

}  // namespace orvane::iotrace
