// A line of a JSON Lines trace read back into its record or note.
#pragma once

#include <optional>
#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

// One line of a JSON Lines trace, read back. A note gives `note`; a faulty
// line gives `problem` (the reason) and neither.
struct ParsedLine {
  std::optional<TraceRecord> record;
  std::optional<TraceNote> note;
  std::string problem;
};
ParsedLine parseJsonLine(const std::string& line);

}  // namespace orvane::iotrace
