// A JSON Lines recording (the capture driver's, or the simulator's trace),
// read one line at a time, so that a tool's memory does not grow with the
// recording. Strict: a recording whose calls are out of order, numbered twice,
// missing without a note saying they were dropped, or that claims bytes from a
// read of a negative count, is refused at its first such line. Zero bytes
// after the last line are the end of the recording: a recording that is still
// being written, or whose program was killed, ends so (platform::RecordFile).
// A program killed in the middle of copying a record leaves that record cut
// short, zero bytes in place of its rest: the records before it are read, and
// the cut one is told of once, on `notices`.
#pragma once

#include <cstdint>
#include <iostream>
#include <istream>
#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

// A note saying that calls are missing from the recording from here on ("a
// call of ibrd is not recorded: ...", "N calls dropped"): the next call's seq
// may then jump.
bool noteSaysCallsDropped(const TraceNote& note);

// Reads a JSON Lines recording one line at a time; strict about order and form.
class RecordingReader {
 public:
  // `name` is used in messages.
  RecordingReader(std::istream& input, std::string name, std::ostream& notices = std::cerr);

  // The next line (a call or a note). false at the end, or at the first fault: then
  // problem() is "NAME:LINE: reason" (text traces get one message saying JSON Lines are needed).
  bool next(ParsedLine& line);
  std::size_t lineNumber() const { return lineNumber_; }   // of the line last returned
  const std::string& problem() const { return problem_; }  // empty when the input ended cleanly

 private:
  bool fail(const std::string& reason);
  bool cutShort();  // the end, at a last record cut short: told on notices_
  std::string checkRecord(const TraceRecord& record) const;

  std::istream& input_;
  std::string name_;
  std::ostream& notices_;
  std::string text_;
  std::size_t lineNumber_ = 0;
  std::string problem_;
  bool done_ = false;
  bool seenContent_ = false;
  bool dropped_ = false;            // a note said calls were dropped since the last record
  std::uint64_t lastSequence_ = 0;  // 0: no record yet
  std::size_t lastSequenceLine_ = 0;
};

}  // namespace orvane::iotrace
