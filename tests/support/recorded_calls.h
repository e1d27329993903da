// Trace records of common calls, as the capture driver writes them, for tests
// of the tools that read recordings. The status bits are stated by value, on
// purpose, not taken from abi/gpib_codes.h, which the tools' trace format
// names them from: a wrong bit there shows in what the tools print.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "iotrace/trace_record.h"

namespace orvane::test_support {

using iotrace::ArgRole;
using iotrace::Bytes;
using iotrace::TraceRecord;

inline constexpr std::int32_t kCmpl = 0x100, kEnd = 0x2000, kErr = 0x8000, kRqs = 0x800;

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline TraceRecord call(const char* entry, std::vector<iotrace::TraceArgument> arguments, std::int32_t ibsta,
                        std::int32_t ibcntl, std::optional<std::int64_t> result = std::nullopt) {
  TraceRecord r;
  r.wallTime = "2026-12-24T10:00:00.000000Z";
  r.thread = 1;
  r.entry = entry;
  r.arguments = std::move(arguments);
  r.result = result ? result : std::optional<std::int64_t>(ibsta);
  r.hasStatus = true;
  r.ibsta = ibsta;
  r.ibcntl = ibcntl;
  return r;
}

inline TraceRecord ibdev(int ud, int pad, int board = 0, int sad = 0, int eos = 0) {
  return call("ibdev",
              {{ArgRole::Board, board, {}, {}},
               {ArgRole::Pad, pad, {}, {}},
               {ArgRole::Sad, sad, {}, {}},
               {ArgRole::Timeout, 13, {}, {}},
               {ArgRole::Eot, 1, {}, {}},
               {ArgRole::Eos, eos, {}, {}}},
              kCmpl, 0, ud);
}

inline TraceRecord ibfind(int ud, const std::string& name) {
  return call("ibfindA", {{ArgRole::Name, 1, bytes(name), {}}}, ud < 0 ? kErr | kCmpl : kCmpl, 0, ud);
}

// ibfindA of a device name, and where the recorder found its descriptor.
inline TraceRecord ibfindDevice(int ud, const std::string& name, int pad, int board = 0) {
  TraceRecord r = ibfind(ud, name);
  r.found = iotrace::FoundAddress{board, pad, 0};
  return r;
}

inline TraceRecord ibtrg(int ud) { return call("ibtrg", {{ArgRole::Ud, ud, {}, {}}}, kCmpl, 0); }

// WaitSRQ that saw the request after `micros` of wall-clock time.
inline TraceRecord waitSrq(std::int64_t micros, int board = 0) {
  TraceRecord r = call("WaitSRQ", {{ArgRole::Board, board, {}, {}}, {ArgRole::OutFlag, 1, {}, {}}}, kCmpl | 0x1000, 0);
  r.result.reset();
  r.durationMicros = micros;
  r.outputs = {{ArgRole::OutFlag, {1}}};
  return r;
}

inline TraceRecord ibwrt(int ud, const std::string& data, std::int32_t ibsta = kCmpl) {
  const auto count = static_cast<std::int32_t>(data.size());
  return call("ibwrt",
              {{ArgRole::Ud, ud, {}, {}}, {ArgRole::Data, 1, bytes(data), {}}, {ArgRole::Count, count, {}, {}}}, ibsta,
              ibsta & kErr ? 0 : count);
}

inline TraceRecord ibrd(int ud, const std::string& data, std::int32_t ibsta = kEnd | kCmpl, int count = 100) {
  TraceRecord r =
      call("ibrd", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::Buffer, 1, {}, {}}, {ArgRole::Count, count, {}, {}}}, ibsta,
           static_cast<std::int32_t>(data.size()));
  r.received = bytes(data);
  return r;
}

inline TraceRecord ibrsp(int ud, int status) {
  TraceRecord r = call("ibrsp", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::StatusByte, 1, {}, {}}}, kCmpl, 0);
  r.outputs = {{ArgRole::StatusByte, {status}}};
  return r;
}

inline TraceRecord ibonl(int ud, int value) {
  return call("ibonl", {{ArgRole::Ud, ud, {}, {}}, {ArgRole::Value, value, {}, {}}}, kCmpl, 0);
}

inline TraceRecord send(int pad, const std::string& data) {
  const auto count = static_cast<std::int32_t>(data.size());
  TraceRecord r = call("Send",
                       {{ArgRole::Board, 0, {}, {}},
                        {ArgRole::Address, pad, {}, {}},
                        {ArgRole::Data, 1, bytes(data), {}},
                        {ArgRole::Count, count, {}, {}},
                        {ArgRole::EndMode, 1, {}, {}}},
                       kCmpl, count);
  r.result.reset();
  return r;
}

inline TraceRecord receive(int pad, const std::string& data, int eosByte) {
  TraceRecord r = call("Receive",
                       {{ArgRole::Board, 0, {}, {}},
                        {ArgRole::Address, pad, {}, {}},
                        {ArgRole::Buffer, 1, {}, {}},
                        {ArgRole::Count, 100, {}, {}},
                        {ArgRole::EndMode, eosByte, {}, {}}},
                       kEnd | kCmpl, static_cast<std::int32_t>(data.size()));
  r.result.reset();
  r.received = bytes(data);
  return r;
}

// The call's JSON line with that seq.
inline std::string numbered(TraceRecord record, std::uint64_t seq) {
  record.sequence = seq;
  return iotrace::renderJson(record);
}

// A JSON Lines recording of the calls, numbered from 1 after a first note.
inline std::string recordingOf(std::vector<TraceRecord> calls) {
  std::string text = iotrace::renderJson(iotrace::TraceNote{"2026-12-24T10:00:00.000000Z", "test: calls of a test"});
  for (std::size_t i = 0; i < calls.size(); ++i) {
    calls[i].sequence = i + 1;
    text += iotrace::renderJson(calls[i]);
  }
  return text;
}

}  // namespace orvane::test_support
