// A record as one line of a JSON Lines trace, which keeps every byte of it.
#pragma once

#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

// A JSON string of ASCII: any other byte as \u00XX.
std::string jsonString(const std::string& text);
// The members "hex" (every byte) and, when all bytes are printable, "text".
std::string jsonBytes(const Bytes& bytes);

// Each appends one line, newline included, to `out`.
void appendJson(std::string& out, const TraceRecord& record);
void appendJson(std::string& out, const TraceNote& note);
std::string renderJson(const TraceRecord& record);
std::string renderJson(const TraceNote& note);

}  // namespace orvane::iotrace
