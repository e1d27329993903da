// A bench file for the simulator from a recorded session (the JSON Lines of
// the capture driver or the simulator's trace): one instrument for each
// board and address that answered, its identity, its dialogues. The
// recording is read as a stream, one line at a time.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace orvane::benchtool {

struct Conversion {
  std::string bench;                  // the bench file's text; empty when there are problems
  std::vector<std::string> problems;  // "RECORDING:line: reason", or "RECORDING: reason"
};

Conversion benchFromRecording(std::istream& recording, const std::string& recordingName);
Conversion benchFromRecording(const std::string& recording, const std::string& recordingName);

}  // namespace orvane::benchtool
