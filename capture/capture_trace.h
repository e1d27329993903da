// Where the capture driver records: the file named by ORVANE_CAPTURE_FILE.
#pragma once

#include <string>

#include "iotrace/call_recorder.h"

namespace orvane::capture {

iotrace::TraceSink& captureSink();
void captureNote(const std::string& text);

}  // namespace orvane::capture
