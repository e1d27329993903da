// Bytes as a bench file, through the loader. After an error no instrument is
// left; every instrument loaded answers *IDN?, unless the file may have given
// that query a dialogue of its own.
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

bool mentions(std::string text, std::string_view word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<BenchError> errors;
  Bench bench = loadBench(text, "fuzz.toml", &errors);
  if (!errors.empty()) {
    if (!bench.instruments.empty()) fault("instruments left after an error");
    for (const BenchError& error : errors) {
      if (error.reason.empty() || error.line < 0) fault("an error without reason or with a bad line");
      if (benchErrorText(error).rfind("fuzz.toml", 0) != 0) fault("an error text without the file", benchErrorText(error));
    }
    return 0;
  }
  // A dialogue, by its message or its pattern, may answer *IDN? with nothing.
  const bool queryMayBeTaken = mentions(text, "idn") || mentions(text, "pattern");
  for (auto& instrument : bench.instruments) checkInstrument(*instrument, queryMayBeTaken);
  return 0;
}
