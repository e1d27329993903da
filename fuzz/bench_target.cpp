// Bytes as a bench file, through the loader. After an error no instrument is
// left; every instrument loaded answers *IDN?, unless the file may have given
// that query a dialogue of its own or a fault. Each comment line "#> text"
// is then sent to every instrument as it is and repeated up to the length
// that dialogue patterns still match, so patterns meet long units. Every [[fault]] loaded names
// an instrument of the bench or a board, with a trigger, and its answer
// faults applied to each unit leave the instrument's output consistent.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simdriver/bench/instrument.h"

namespace {

using namespace orvane::sim;

[[noreturn]] void fault(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "bench target: %s %s\n", what, detail.c_str());
  std::abort();
}

std::size_t occurrences(std::string text, std::string_view word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

bool mentions(const std::string& text, std::string_view word) { return occurrences(text, word) > 0; }

// Applies a bench's answer faults (and its errors and requests) to every unit, as the simulator may.
class EveryUnit final : public UnitWatcher {
 public:
  explicit EveryUnit(std::vector<const FaultTable*> faults) : faults_(std::move(faults)) {}
  UnitFaults unitReceived(const Instrument&, const std::string& header, SimTime) override {
    if (header.empty()) fault("a unit without a header");
    UnitFaults unit;
    for (const FaultTable* f : faults_) {
      if (f->kind == FaultKind::NoResponse) unit.withheld = true;
      if (f->kind == FaultKind::Slow) unit.delay += f->delay;
      if (f->kind == FaultKind::Garbled) {
        unit.response = f->response;
        unit.responseBytes = f->responseBytes;
        unit.truncate = f->truncate;
      }
      if (f->kind == FaultKind::NoEoi) unit.withoutEoi = true;
      if (f->kind == FaultKind::Error) unit.errors.emplace_back(f->code, f->message);
      if (f->kind == FaultKind::Srq) unit.serviceRequest = f->statusByte;
    }
    return unit;
  }

 private:
  std::vector<const FaultTable*> faults_;
};

void checkFault(const Bench& bench, const FaultTable& f) {
  if (f.file != "fuzz.toml" || f.line < 1) fault("a fault without its place", faultPlace(f));
  if (f.on.empty() == !f.at.has_value()) fault("a fault without exactly one trigger", faultPlace(f));
  if (f.occurrence < 1 || f.times < 1) fault("a fault's count below 1", faultPlace(f));
  if (f.lasts < kUntilTheEnd || (f.at && *f.at < 0)) fault("a fault's time below 0", faultPlace(f));
  if (isBoardFault(f.kind) != (f.board >= 0) || f.board >= benchBoardCount) fault("a fault's board", faultPlace(f));
  bool known = f.instrument.empty();
  for (const auto& instrument : bench.instruments) known = known || instrument->config().name == f.instrument;
  if (!known || isBoardFault(f.kind) != f.instrument.empty()) fault("a fault's instrument", faultPlace(f));
}

void checkInstrument(Instrument& instrument, bool queryMayBeTaken) {
  const InstrumentConfig& config = instrument.config();
  if (config.primaryAddress < 1 || config.primaryAddress > 30) fault("primary address out of range", config.name);
  if (config.secondaryAddress != 0 && (config.secondaryAddress < 0x60 || config.secondaryAddress > 0x7E))
    fault("secondary address out of range", config.name);
  if (config.responseDelay < 0 || config.responseDelay > SimTime{3600} * 1000000) fault("response delay", config.name);
  if (!config.poweredOn || config.talkOnly || config.listenOnly) return;
  const std::string query = "*IDN?";
  instrument.receive(std::vector<std::uint8_t>(query.begin(), query.end()), true, 0);
  const SimTime later = SimTime{2 * 3600} * 1000000;  // past any delay a bench may give
  const std::vector<std::uint8_t>& answer = instrument.pendingOutput(later);
  if (answer.empty() && !queryMayBeTaken) fault("no answer to *IDN? from", config.name);
  instrument.consumeOutput(answer.size());
  if (!instrument.pendingOutput(later).empty()) fault("output left after taking all of it", config.name);
}

// The "#> " lines of the file: messages to send. A match costs up to the
// unit's length times the pattern's program, about a second under the
// sanitizers at the bounds of both: two patterns and two lines keep an input
// well inside the time limit, so a timeout means a match that is not linear.
std::vector<std::string> probesOf(const std::string& text) {
  constexpr std::size_t kMostPatterns = 2, kMostProbes = 2;
  std::vector<std::string> probes;
  if (occurrences(text, "pattern") > kMostPatterns) return probes;
  for (std::size_t start = 0; start < text.size() && probes.size() < kMostProbes;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, 3, "#> ") == 0) probes.push_back(text.substr(start + 3, end - start - 3));
    start = end + 1;
  }
  return probes;
}

void sendProbes(Instrument& instrument, const std::vector<std::string>& probes) {
  const InstrumentConfig& config = instrument.config();
  if (!config.poweredOn || config.talkOnly) return;
  constexpr std::size_t kLongestMatched = 4096;
  const SimTime later = SimTime{2 * 3600} * 1000000;
  for (const std::string& probe : probes) {
    std::string repeated;
    while (!probe.empty() && repeated.size() + probe.size() <= kLongestMatched) repeated += probe;
    for (const std::string* message : {&probe, static_cast<const std::string*>(&repeated)}) {
      if (message->empty()) continue;
      instrument.receive(std::vector<std::uint8_t>(message->begin(), message->end()), true, 0);
      const std::vector<std::uint8_t>& answer = instrument.pendingOutput(later);
      instrument.consumeOutput(answer.size());
      if (!instrument.pendingOutput(later).empty()) fault("output left after taking all of it", config.name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<BenchError> errors;
  Bench bench = loadBench(text, "fuzz.toml", &errors);
  if (!errors.empty()) {
    if (!bench.instruments.empty()) fault("instruments left after an error");
    for (const BenchError& error : errors) {
      if (error.reason.empty() || error.line < 0) fault("an error without reason or with a bad line");
      if (benchErrorText(error).rfind("fuzz.toml", 0) != 0)
        fault("an error text without the file", benchErrorText(error));
    }
    return 0;
  }
  for (const FaultTable& f : bench.faults) checkFault(bench, f);
  // A dialogue, by its message or its pattern, may answer *IDN? with nothing, and so may a fault.
  const bool queryMayBeTaken = mentions(text, "idn") || mentions(text, "pattern") || !bench.faults.empty();
  const std::vector<std::string> probes = probesOf(text);
  for (auto& instrument : bench.instruments) {
    std::vector<const FaultTable*> own;
    for (const FaultTable& f : bench.faults)
      if (f.instrument == instrument->config().name) own.push_back(&f);
    EveryUnit watcher(own);
    if (!own.empty()) instrument->watchUnits(&watcher);
    checkInstrument(*instrument, queryMayBeTaken);
    sendProbes(*instrument, probes);
    instrument->watchUnits(nullptr);
  }
  return 0;
}
