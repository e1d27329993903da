#include "tracetool/trace_diff.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "abi/gpib_codes.h"
#include "iotrace/opened_address.h"
#include "iotrace/recording_reader.h"
#include "tracetool/trace_command.h"
#include "tracetool/trace_commands.h"

namespace orvane::tracetool {
namespace {

using iotrace::ArgRole;
using iotrace::Bytes;
using iotrace::TraceRecord;

// Upper limit of bytes printed for each side of a difference; bytesText marks a longer rest with
// "...".
constexpr std::size_t kBytesShown = 48;

// One recording, its descriptors known by what they were opened for.
class Side {
 public:
  Side(std::istream& input, const std::string& name) : reader_(input, name), name_(name) {}

  // The next call; none at the end or at a fault (problem()).
  const TraceRecord* next() {
    // The previous call's close takes effect only now, so descriptor() still knew the address
    // while that call was compared and printed. The record itself is overwritten below: a pointer
    // returned earlier lasts until this point.
    if (current_) forget(*current_);
    iotrace::ParsedLine line;
    while (reader_.next(line)) {
      // Lines that parse but hold no call are skipped, so they neither count nor shift the
      // pairing.
      if (!line.record) continue;
      current_ = std::move(line.record);
      learn(*current_);
      return &*current_;
    }
    // Emptied so that a further next() finds nothing left to forget.
    current_.reset();
    return nullptr;
  }

  // "gpib0 pad 16", "ibfind \"dmm\"", or "descriptor 5" when the recording did not open it.
  std::string descriptor(std::int64_t ud) const {
    // The fallback text holds the number itself, so two descriptors that were not opened here
    // match only when their numbers are equal.
    const auto found = descriptors_.find(ud);
    return found != descriptors_.end() ? found->second : "descriptor " + std::to_string(ud) + " (not opened here)";
  }

  // Belongs to the current call only: the reader's line number moves on with next().
  std::string where() const { return name_ + ":" + std::to_string(reader_.lineNumber()); }
  const std::string& problem() const { return reader_.problem(); }

 private:
  void learn(const TraceRecord& r) {
    // A call that opened nothing leaves the map as it is.
    const std::optional<std::int32_t> ud = iotrace::openedDescriptor(r);
    if (!ud) return;
    if (const std::optional<iotrace::OpenedAddress> address = iotrace::openedAddress(r))
      descriptors_[*ud] = iotrace::addressText(*address);
    else if (const std::optional<std::string> name = iotrace::findName(r))
      descriptors_[*ud] = "ibfind " + iotrace::quoteBytes(Bytes(name->begin(), name->end()));
  }

  // After the call: a closed descriptor's number may come back for another device.
  void forget(const TraceRecord& r) {
    // A closing call has the descriptor as its first argument. Erasing a number that was not
    // learned does nothing.
    if (iotrace::closesDescriptor(r) && !r.arguments.empty()) descriptors_.erase(r.arguments[0].word);
  }

  iotrace::RecordingReader reader_;
  std::string name_;
  std::optional<TraceRecord> current_;
  // Keyed by the descriptor number of this recording; the other Side may know the same device
  // under another number.
  std::map<std::int64_t, std::string> descriptors_;
};

// Stops after count bytes or at the end of the buffer, whichever comes first.
std::string hexOf(const Bytes& bytes, std::size_t from, std::size_t count) {
  std::string out;
  // Two hex digits and the terminator take 3 of these 4 characters.
  char pair[4];
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    if (!out.empty()) out += ' ';
    out += pair;
  }
  return out;
}

// "28 byte(s) 4f 52 ... \"OR...\"", from a little before the first difference.
std::string bytesText(const Bytes& bytes, std::size_t from) {
  std::string text = std::to_string(bytes.size()) + " byte(s)";
  if (bytes.empty()) return text;
  if (from > 0) text += " from byte " + std::to_string(from);
  // Of 100 bytes from byte 42, min(48, 58) = 48 are shown, and as 42 + 48 = 90 is below 100 the
  // text ends in "...". from must not exceed the size, or the iterators below would leave the
  // buffer.
  const std::size_t shown = std::min(kBytesShown, bytes.size() - std::min(from, bytes.size()));
  text += ": " + hexOf(bytes, from, shown) + " " +
          iotrace::quoteBytes(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(from + shown)));
  if (from + shown < bytes.size()) text += "...";
  return text;
}

// Both sides are printed from the same offset, up to 8 bytes before the first mismatch: a mismatch
// at byte 20 prints from byte 12, one at byte 5 from byte 0. When one side is the beginning of the
// other, the shorter length is the first difference.
std::string bytesDifference(const Bytes& a, const Bytes& b) {
  std::size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  const std::size_t from = first < 8 ? 0 : first - 8;
  return bytesText(a, std::min(from, a.size())) + " | " + bytesText(b, std::min(from, b.size())) +
         " (first difference at byte " + std::to_string(first) + ")";
}

// iberr names an error only beside ERR; without it the word is whatever the driver left there.
std::string errorText(std::int32_t iberr, std::int32_t ibsta) {
  if ((ibsta & gpib::ERR) == 0) return std::to_string(iberr) + " (no ERR)";
  return std::to_string(iberr) + " (" + iotrace::errorName(iberr) + ")";
}

std::string listText(const std::vector<std::int64_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
  return text + "]";
}

// What differs between two calls of the same place in their recordings, one item per aspect.
std::vector<std::string> differences(const TraceRecord& a, const Side& sideA, const TraceRecord& b, const Side& sideB) {
  std::vector<std::string> found;
  if (a.entry != b.entry) {
    found.push_back("call " + a.entry + " | " + b.entry);
    return found;
  }
  for (std::size_t i = 0; i < a.arguments.size() && i < b.arguments.size(); ++i) {
    const iotrace::TraceArgument& x = a.arguments[i];
    const iotrace::TraceArgument& y = b.arguments[i];
    const std::string what = "argument " + std::to_string(i + 1) + " (" + iotrace::roleName(x.role) + ")";
    if (x.role == ArgRole::Ud) {
      const std::string dx = sideA.descriptor(x.word), dy = sideB.descriptor(y.word);
      if (dx != dy) found.push_back(what + ": " + dx + " | " + dy);
    } else if (iotrace::isPointerRole(x.role)) {
      if ((x.word == 0) != (y.word == 0))
        found.push_back(what + ": " + (x.word ? "storage" : "NULL") + " | " + (y.word ? "storage" : "NULL"));
      if (x.bytes.value_or(Bytes{}) != y.bytes.value_or(Bytes{}))
        found.push_back(what + ": " + bytesDifference(x.bytes.value_or(Bytes{}), y.bytes.value_or(Bytes{})));
      if (x.list != y.list) found.push_back(what + ": " + listText(x.list) + " | " + listText(y.list));
    } else if (x.word != y.word) {
      found.push_back(what + ": " + iotrace::argumentText(x) + " | " + iotrace::argumentText(y));
    }
  }
  // A descriptor's number is the driver's to choose: an opening call matches when both opened one.
  const bool opening = iotrace::opensDescriptor(a);
  if (opening && a.result && b.result && (*a.result < 0) != (*b.result < 0))
    found.push_back("result " + std::to_string(*a.result) + " | " + std::to_string(*b.result));
  else if (!opening && a.result != b.result)
    found.push_back("result " + (a.result ? std::to_string(*a.result) : "none") + " | " +
                    (b.result ? std::to_string(*b.result) : "none"));
  if (a.hasStatus && b.hasStatus) {
    if (a.ibsta != b.ibsta)
      found.push_back("ibsta " + iotrace::statusText(a.ibsta) + " | " + iotrace::statusText(b.ibsta));
    if (a.iberr != b.iberr)
      found.push_back("iberr " + errorText(a.iberr, a.ibsta) + " | " + errorText(b.iberr, b.ibsta));
    if (a.ibcntl != b.ibcntl) found.push_back("ibcntl " + std::to_string(a.ibcntl) + " | " + std::to_string(b.ibcntl));
  } else if (a.hasStatus != b.hasStatus) {
    found.push_back(std::string("status ") + (a.hasStatus ? "recorded" : "none") + " | " +
                    (b.hasStatus ? "recorded" : "none"));
  }
  if (a.truncated != b.truncated)
    found.push_back(std::string("data ") + (a.truncated ? "cut" : "whole") + " | " + (b.truncated ? "cut" : "whole"));
  if (a.received != b.received) {
    if (a.received && b.received) found.push_back("received " + bytesDifference(*a.received, *b.received));
    else
      found.push_back(std::string("received ") + (a.received ? bytesText(*a.received, 0) : "nothing") + " | " +
                      (b.received ? bytesText(*b.received, 0) : "nothing"));
  }
  const std::size_t outputs = std::max(a.outputs.size(), b.outputs.size());
  for (std::size_t i = 0; i < outputs; ++i) {
    const iotrace::TraceOutput* x = i < a.outputs.size() ? &a.outputs[i] : nullptr;
    const iotrace::TraceOutput* y = i < b.outputs.size() ? &b.outputs[i] : nullptr;
    if (x && y && x->role == y->role && x->values == y->values) continue;
    found.push_back(std::string("written back ") +
                    (x ? std::string(iotrace::roleName(x->role)) + " " + listText(x->values) : "nothing") + " | " +
                    (y ? std::string(iotrace::roleName(y->role)) + " " + listText(y->values) : "nothing"));
  }
  return found;
}

// "seq 12 ibrd on gpib0 pad 16": the call as both recordings have it.
std::string callText(const TraceRecord& r, const Side& side) {
  std::string text = "seq " + std::to_string(r.sequence) + " " + r.entry;
  // Looks the descriptor up as of this call, so it has to run before the side's next().
  if (!r.arguments.empty() && r.arguments[0].role == ArgRole::Ud) text += " on " + side.descriptor(r.arguments[0].word);
  else if (!r.arguments.empty() && r.arguments[0].role == ArgRole::Board)
    text += " on gpib" + std::to_string(r.arguments[0].word);
  return text;
}

}  // namespace

DiffOutcome diffRecordings(std::istream& a, const std::string& nameA, std::istream& b, const std::string& nameB,
                           std::size_t maxShown, std::ostream& out) {
  DiffOutcome outcome;
  Side sideA(a, nameA), sideB(b, nameB);
  auto show = [&](const std::string& heading, const std::vector<std::string>& items) {
    ++outcome.differences;
    if (outcome.differences + outcome.cut > maxShown) return;
    out << heading << "\n";
    for (const std::string& item : items) out << "  " << item << "\n";
  };
  for (;;) {
    const TraceRecord* x = sideA.next();
    const TraceRecord* y = sideB.next();
    if (!sideA.problem().empty() || !sideB.problem().empty()) {
      outcome.problem = !sideA.problem().empty() ? sideA.problem() : sideB.problem();
      return outcome;
    }
    if (!x && !y) break;
    ++outcome.calls;
    if (x && y) {
      const std::string heading = sideA.where() + " " + callText(*x, sideA) + ", " + sideB.where() + " seq " +
                                  std::to_string(y->sequence) + ":";
      const std::vector<std::string> items = differences(*x, sideA, *y, sideB);
      if (!items.empty()) {
        show(heading, items);
      } else if (x->truncated) {
        // Both kept the same first bytes; what came after them was never recorded.
        ++outcome.cut;
        if (outcome.differences + outcome.cut <= maxShown)
          out << heading << "\n  data cut in both: the first " << iotrace::kMaxRecordedBytes
              << " byte(s) match, the rest was not recorded\n";
      }
      continue;
    }
    // One recording goes on: each call more is a difference; the first is shown.
    const bool inA = x != nullptr;
    const Side& longer = inA ? sideA : sideB;
    const TraceRecord& extra = inA ? *x : *y;
    show(longer.where() + " " + callText(extra, longer) + ":",
         {"only in " + std::string(inA ? nameA : nameB) + "; " + (inA ? nameB : nameA) + " has ended"});
    Side& rest = inA ? sideA : sideB;
    while (rest.next()) {
      ++outcome.calls;
      ++outcome.differences;
    }
    if (!rest.problem().empty()) {
      outcome.problem = rest.problem();
      return outcome;
    }
    break;
  }
  const std::string cut = std::to_string(outcome.cut) + " with data cut";
  if (outcome.differences == 0 && outcome.cut == 0) {
    out << "the recordings match: " << outcome.calls << " call(s)";
  } else if (outcome.differences == 0) {
    out << "the recordings match only as far as they were recorded: " << outcome.calls << " call(s), " << cut;
  } else {
    out << outcome.differences << " of " << outcome.calls << " call(s) differ";
    if (outcome.cut > 0) out << ", and " << cut << " match only as far as they were recorded";
  }
  if (outcome.differences + outcome.cut > maxShown) out << "; the first " << maxShown << " shown";
  out << "\n";
  return outcome;
}

int diffCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::size_t maxShown = 10;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "-n") {
      const std::string value = i + 1 < arguments.size() ? arguments[++i] : "";
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        err << "orvane-trace: -n needs how many differences to show (a number)\n";
        return kTrouble;
      }
      maxShown = std::stoul(value);
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.size() != 2) {
    err << "orvane-trace: diff compares two recordings: orvane-trace diff [-n N] A.jsonl B.jsonl\n";
    return kTrouble;
  }
  std::ifstream a(files[0], std::ios::binary), b(files[1], std::ios::binary);
  for (const auto& [stream, name] : {std::pair<std::ifstream*, const std::string*>{&a, &files[0]}, {&b, &files[1]}}) {
    if (!*stream) {
      err << "orvane-trace: cannot read the recording " << *name << "\n";
      return kTrouble;
    }
  }
  const DiffOutcome outcome = diffRecordings(a, files[0], b, files[1], maxShown, out);
  if (!outcome.problem.empty()) {
    err << outcome.problem << "\n";
    return kTrouble;
  }
  if (outcome.differences > 0) return kDifferent;
  return outcome.cut > 0 ? kUndecided : kDone;
}

}  // namespace orvane::tracetool
