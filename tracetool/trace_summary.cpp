#include "tracetool/trace_summary.h"

#include <algorithm>
#include <cstdio>

#include "abi/gpib_codes.h"

namespace orvane::tracetool {
namespace {

using iotrace::ArgRole;
using iotrace::TraceRecord;

// The shorter call on top of the heap; of two as long, the later one.
bool longer(const SlowCall& a, const SlowCall& b) {
  // As the "less" of the heap functions this puts the call that ranks last at front(); given to
  // std::sort it yields the longest first.
  return a.micros != b.micros ? a.micros > b.micros : a.sequence < b.sequence;
}

std::string padded(const std::string& text, std::size_t width) {
  // A text that is too long is not cut but followed by one space, so the next column stays apart.
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string column(std::uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
  return text;
}

std::string micros(std::int64_t value, int width) {
  char text[48];
  // width covers the number alone and " us" adds 3: a width of 11 fills 14 characters, as the
  // "time" headings in print do.
  std::snprintf(text, sizeof text, "%*lld us", width, static_cast<long long>(value));
  return text;
}

void printSlowest(std::ostream& out, const char* heading, const std::vector<SlowCall>& calls,
                  const std::vector<TraceDevice>& devices) {
  if (calls.empty()) return;
  out << "\n" << heading << "\n";
  for (const SlowCall& c : calls) {
    out << "  " << padded(joinText({"#", std::to_string(c.sequence)}), 9) << micros(c.micros, 10) << "  " << c.text;
    // A negative number means the call belongs to no device, so there is no label to look up.
    if (c.device >= 0) out << "  [" << devices[static_cast<std::size_t>(c.device)].label << "]";
    out << "\n";
  }
}

}  // namespace

bool isError(const TraceRecord& r) { return r.hasStatus && (r.ibsta & gpib::ERR) != 0; }

std::uint64_t bytesSent(const TraceRecord& r) {
  std::uint64_t count = 0;
  // Buffers of other roles are left out, even when their bytes were recorded.
  for (const iotrace::TraceArgument& a : r.arguments)
    if ((a.role == ArgRole::Data || a.role == ArgRole::Commands) && a.bytes) count += a.bytes->size();
  return count;
}

std::uint64_t bytesReceived(const TraceRecord& r) { return r.received ? r.received->size() : 0; }

void TraceSummary::keep(std::vector<SlowCall>& list, std::int64_t duration, const TraceRecord& r, int device) {
  const SlowCall candidate{duration, r.sequence, {}, device};
  // With the list full, a call has to beat the weakest one kept: if that took 50 us, a later call
  // of 50 us is dropped and one of 60 us takes its place.
  if (list.size() == kSlowest && !longer(candidate, list.front())) return;
  if (list.size() == kSlowest) {
    std::pop_heap(list.begin(), list.end(), longer);
    list.pop_back();
  }
  list.push_back(candidate);
  // The text is built only for calls that get in. The order does not depend on it, so it can be
  // filled in before push_heap.
  list.back().text = iotrace::callText(r);
  std::push_heap(list.begin(), list.end(), longer);
}

std::vector<SlowCall> TraceSummary::sorted(std::vector<SlowCall> list) {
  // list is a copy, so the stored heap keeps its order for further calls.
  std::sort(list.begin(), list.end(), longer);
  return list;
}

void TraceSummary::addCall(const TraceRecord& r, int device) {
  ++calls_;
  if (!firstSequence_) firstSequence_ = r.sequence;
  lastSequence_ = r.sequence;
  const bool error = isError(r);
  if (error) {
    ++errors_;
    // Reached for errors only, so the iberr of other calls is not tallied. A new code starts at 0
    // calls, which is how its first sequence number is caught.
    ErrorTally& tally = errorCodes_[r.iberr];
    if (tally.calls++ == 0) tally.firstSequence = r.sequence;
  }
  EntryTally& entry = entries_[r.entry];
  ++entry.calls;
  entry.errors += error ? 1 : 0;
  entry.micros += r.durationMicros;
  if (device >= 0) {
    // Grows to the highest device number seen; numbers skipped on the way stay at 0 calls, and
    // print leaves them out.
    if (devices_.size() <= static_cast<std::size_t>(device)) devices_.resize(static_cast<std::size_t>(device) + 1);
    DeviceTally& d = devices_[static_cast<std::size_t>(device)];
    ++d.calls;
    d.errors += error ? 1 : 0;
    d.bytesSent += bytesSent(r);
    d.bytesReceived += bytesReceived(r);
    d.micros += r.durationMicros;
    d.simulatedMicros += r.simulatedDurationMicros.value_or(0);
  }
  keep(slowest_, r.durationMicros, r, device);
  // A simulated duration of 0 still turns on the simulated column, but takes no place in the
  // ranking.
  if (r.simulatedDurationMicros) {
    hasSimulatedTime_ = true;
    if (*r.simulatedDurationMicros > 0) keep(slowestSimulated_, *r.simulatedDurationMicros, r, device);
  }
}

void TraceSummary::print(std::ostream& out, const std::vector<TraceDevice>& devices) const {
  out << calls_ << (calls_ == 1 ? " call" : " calls");
  if (firstSequence_) out << " (#" << *firstSequence_ << " to #" << lastSequence_ << ")";
  out << ", " << errors_ << (errors_ == 1 ? " error" : " errors") << ", " << notes_
      << (notes_ == 1 ? " note" : " notes") << "\n";

  if (!entries_.empty()) {
    out << "\nCalls per entry\n  " << padded("entry", 16) << "   calls  errors          time\n";
    for (const auto& [name, tally] : entries_)
      out << "  " << padded(name, 16) << column(tally.calls, 8) << column(tally.errors, 8) << micros(tally.micros, 11)
          << "\n";
  }

  if (!errorCodes_.empty()) {
    out << "\nErrors by iberr\n  " << padded("iberr", 16) << "   calls  first\n";
    for (const auto& [code, tally] : errorCodes_)
      out << "  " << padded(joinText({iotrace::errorName(code), " (", std::to_string(code), ")"}), 16)
          << column(tally.calls, 8) << "  #" << tally.firstSequence << "\n";
  }

  bool anyDevice = false;
  for (const DeviceTally& d : devices_) anyDevice = anyDevice || d.calls > 0;
  if (anyDevice) {
    // The column is 8 wide or as wide as the longest label in use plus 2, whichever is more.
    std::size_t width = 8;
    for (std::size_t i = 0; i < devices_.size(); ++i)
      if (devices_[i].calls > 0) width = std::max(width, devices[i].label.size() + 2);
    out << "\nDevices\n  " << padded("device", width) << "   calls  errors    sent B  received B          time";
    if (hasSimulatedTime_) out << "     simulated";
    out << "\n";
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      const DeviceTally& d = devices_[i];
      if (d.calls == 0) continue;
      out << "  " << padded(devices[i].label, width) << column(d.calls, 8) << column(d.errors, 8)
          << column(d.bytesSent, 10) << column(d.bytesReceived, 12) << micros(d.micros, 11);
      if (hasSimulatedTime_) out << micros(d.simulatedMicros, 11);
      out << "\n";
    }
  }

  printSlowest(out, "Slowest calls", slowest(), devices);
  printSlowest(out, "Longest in simulated time", slowestSimulated(), devices);
}

int summaryCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const TraceArguments parsed = parseTraceArguments(arguments, false);
  if (!parsed.problem.empty()) {
    err << "orvane-trace: summary: " << parsed.problem << "\n"
        << "usage: orvane-trace summary RECORDING.jsonl [--from SEQ|TIME] [--to SEQ|TIME]\n";
    return kTrouble;
  }
  DeviceMap devices;
  TraceSummary summary;
  const int code = walkArguments(parsed, devices, err, [&](const WalkItem& item) {
    if (item.record) summary.addCall(*item.record, item.device);
    else summary.addNote();
  });
  // Nothing is printed to out unless the whole walk succeeded.
  if (code != kDone) return code;
  summary.print(out, devices.devices());
  return kDone;
}

}  // namespace orvane::tracetool
