// Writes a recording of N driver calls, as the capture driver writes one, for
// the timing of the tools that read recordings (from-trace, diff): a meter
// asked for readings over and over, a few other queries, now and then a serial poll.
// With "descriptors", each call opens a descriptor of its own (ibdev), so
// that the tools keep N lanes.
//   make_recording N FILE.jsonl [descriptors]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iotrace/trace_record.h"

namespace {

using orvane::iotrace::ArgRole;
using orvane::iotrace::Bytes;
using orvane::iotrace::TraceRecord;

constexpr std::int32_t kCmpl = 0x100, kEnd = 0x2000;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TraceRecord call(const char* entry, std::int32_t ibsta, std::int32_t ibcntl) {
  TraceRecord r;
  r.wallTime = "2026-12-25T10:00:00.000000Z";
  r.durationMicros = 40;
  r.thread = 1;
  r.entry = entry;
  r.result = ibsta;
  r.hasStatus = true;
  r.ibsta = ibsta;
  r.ibcntl = ibcntl;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool descriptors = argc == 4 && std::string(argv[3]) == "descriptors";
  if (argc != 3 && !descriptors) {
    std::fprintf(stderr, "usage: make_recording N FILE.jsonl [descriptors]\n");
    return 2;
  }
  const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_recording: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fputs(
      orvane::iotrace::renderJson(orvane::iotrace::TraceNote{"2026-12-25T10:00:00.000000Z", "make_recording"}).c_str(),
      out);
  const char* const queries[] = {"FETC?\n", "FETC?\n", "FETC?\n", "CONF?\n", "SYST:ERR?\n"};
  const char* const answers[] = {"+1.234500E+00\n", "+1.234500E+00\n", "+1.234500E+00\n", "\"VOLT:DC\"\n",
                                 "+0,\"No error\"\n"};
  for (unsigned long long seq = 1; seq <= count; ++seq) {
    TraceRecord r;
    if (descriptors) {
      r = call("ibdev", kCmpl, 0);
      r.result = static_cast<std::int32_t>(32 + seq);
      r.arguments = {{ArgRole::Board, 0, {}, {}},    {ArgRole::Pad, 22, {}, {}}, {ArgRole::Sad, 0, {}, {}},
                     {ArgRole::Timeout, 13, {}, {}}, {ArgRole::Eot, 1, {}, {}},  {ArgRole::Eos, 0, {}, {}}};
    } else if (seq == 1) {
      r = call("ibdev", kCmpl, 0);
      r.result = 32;
      r.arguments = {{ArgRole::Board, 0, {}, {}},    {ArgRole::Pad, 22, {}, {}}, {ArgRole::Sad, 0, {}, {}},
                     {ArgRole::Timeout, 13, {}, {}}, {ArgRole::Eot, 1, {}, {}},  {ArgRole::Eos, 0, {}, {}}};
    } else {
      // Five exchanges of two calls over and over, and a serial poll every thousandth call (the
      // bench keeps the byte of every poll, in order).
      const unsigned long long step = (seq - 2) % 10;
      const std::size_t which = static_cast<std::size_t>(step / 2);
      if (seq % 1000 == 0) {
        r = call("ibrsp", kCmpl, 0);
        r.arguments = {{ArgRole::Ud, 32, {}, {}}, {ArgRole::StatusByte, 0x7ffd0000, {}, {}}};
        r.outputs = {{ArgRole::StatusByte, {0}}};
      } else if (step % 2 == 0) {
        const Bytes data = bytes(queries[which]);
        r = call("ibwrt", kCmpl, static_cast<std::int32_t>(data.size()));
        r.arguments = {{ArgRole::Ud, 32, {}, {}},
                       {ArgRole::Data, 0x7ffd1000, data, {}},
                       {ArgRole::Count, static_cast<std::int64_t>(data.size()), {}, {}}};
      } else {
        const Bytes data = bytes(answers[which]);
        r = call("ibrd", kEnd | kCmpl, static_cast<std::int32_t>(data.size()));
        r.arguments = {{ArgRole::Ud, 32, {}, {}}, {ArgRole::Buffer, 0x7ffd2000, {}, {}}, {ArgRole::Count, 100, {}, {}}};
        r.received = data;
      }
    }
    r.sequence = seq;
    std::fputs(orvane::iotrace::renderJson(r).c_str(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
