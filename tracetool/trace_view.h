// orvane-trace view: a recording as one self-contained HTML page (data,
// script and style inline) with the call table, filters, details, timeline
// and summary. The recording is streamed: the page is written as it is read.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tracetool/trace_commands.h"
#include "tracetool/trace_walk.h"

namespace orvane::tracetool {

// The rows of the status tables of docs/status-errors.md, in its words.
struct StatusWords {
  struct Bit {
    std::int32_t value = 0;
    std::string constant, shows, means;
  };
  struct Error {
    std::string code;  // "6", or "other"
    std::string constants, shows, cause, todo;
  };
  std::vector<Bit> bits;
  std::vector<Error> errors;
};
StatusWords parseStatusWords(std::string_view page);
// The words built into the tool.
const StatusWords& statusWords();

// Bytes as a JavaScript string of code points 0..255 (one per byte) that is
// safe inside an HTML script element: no '<', '>' or '&' appears as itself.
std::string pageString(std::string_view bytes);

// Writes the page of the calls of `input` inside the window to `page`;
// returns the problem of the recording ("NAME:LINE: reason") or "".
std::string writeTracePage(std::istream& input, const std::string& name, const WalkOptions& window, std::ostream& page);

// orvane-trace view RECORDING.jsonl [-o PAGE.html] [--from X] [--to Y]
int viewCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::tracetool
