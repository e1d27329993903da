// Where the capture driver records: the file named by ORVANE_CAPTURE_FILE.
#pragma once

#include <string>

#include "iotrace/call_recorder.h"

namespace orvane::capture {

inline constexpr const char* kCaptureDriverName = "GPIB-32 capture driver";

iotrace::TraceSink& captureSink();
void captureNote(const std::string& text);
// Why the capture driver cannot do its work: once on standard error, and in the recording.
void captureReason(const std::string& text);

}  // namespace orvane::capture
