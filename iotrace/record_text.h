// A record as a text line for people, and its pieces as that line shows them.
#pragma once

#include <cstdint>
#include <string>

#include "iotrace/trace_record.h"

namespace orvane::iotrace {

// "0x2100 (END CMPL)", "0x0000 ()".
std::string statusText(std::int32_t ibsta);
// "EABO"; "error 9" for a code without a name.
std::string errorName(std::int32_t iberr);
// Quoted, with \n \r \t \" \\ and \xNN for every other byte outside printable ASCII.
std::string quoteBytes(const Bytes& bytes);
// The argument as a person reads it: "T10s", "IbcTMO", "0x140A (REOS 0x0A)", "22/0x60".
std::string argumentText(const TraceArgument& argument);
// An argument as the text line shows it: "ud=32", "data=\"*IDN?\\n\"", or only "buffer" for
// storage the driver fills.
std::string argumentShown(const TraceArgument& argument);
// The result as the text line shows it: a status word in hex ("0x0100"), a descriptor as a
// number; "" for the 488.2 routines.
std::string resultText(const TraceRecord& record);
// The call with its arguments and result, as the text line shows it: "ibwrt(ud=32, ...) = 0x0100".
std::string callText(const TraceRecord& record);
// A value written back, as the text line shows it: "spr 0x60", "results [0x00, 0x60]".
std::string outputText(const TraceOutput& output);

// Each appends one line, newline included, to `out`.
void appendText(std::string& out, const TraceRecord& record);
void appendText(std::string& out, const TraceNote& note);
std::string renderText(const TraceRecord& record);
std::string renderText(const TraceNote& note);

}  // namespace orvane::iotrace
