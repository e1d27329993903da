// The bench file's text for the instruments inferred from a recording: each
// answer as a TOML string when it is ASCII, as `response_hex` otherwise, and
// binary blocks as blocks; with comments saying what was recorded and what
// was left out, by the recording's line.
#pragma once

#include <string>
#include <vector>

#include "benchtool/bench_inference.h"

namespace orvane::benchtool {

struct RecordingSummary {
  std::string name;
  std::string firstTime, lastTime;
  std::size_t calls = 0;
  std::vector<std::string> notes;    // the recording's own
  std::vector<std::string> leftOut;  // "line 15: ...", not about one instrument
  std::size_t leftOutCount = 0;
};

std::string benchToml(const RecordingSummary& recording, const std::vector<InferredInstrument>& instruments);

}  // namespace orvane::benchtool
