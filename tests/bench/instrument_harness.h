// Drives one simulated instrument the way the bus does: messages in with EOI,
// responses out from the front of its pending output.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simdriver/bench/instrument.h"

namespace orvane::sim::testing {

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The first instrument of a bench text; fails the test when the text does not load.
inline std::unique_ptr<Instrument> instrumentFrom(const std::string& toml) {
  std::optional<BenchError> error;
  Bench bench = loadBench(toml, "test.toml", &error);
  EXPECT_FALSE(error.has_value()) << (error ? benchErrorText(*error) : "");
  if (bench.instruments.empty()) return nullptr;
  return std::move(bench.instruments.front());
}

class Harness {
 public:
  explicit Harness(const std::string& toml) : instrument_(instrumentFrom(toml)) {}

  Instrument& instrument() { return *instrument_; }
  bool loaded() const { return instrument_ != nullptr; }

  // A whole message, the last byte with EOI.
  void send(const std::string& message, SimTime now = 0) { instrument_->receive(bytesOf(message), true, now); }
  // Everything ready at `now`, taken off the instrument.
  std::string read(SimTime now = 0) {
    std::string text = textOf(instrument_->pendingOutput(now));
    instrument_->consumeOutput(text.size());
    return text;
  }
  std::string query(const std::string& message, SimTime now = 0) {
    send(message, now);
    return read(now);
  }

 private:
  std::unique_ptr<Instrument> instrument_;
};

// A plain instrument for tests that need nothing of the bench.
inline const char* plainInstrument = R"(
[[instrument]]
name = "plain"
primary_address = 9
identity = "ORVANE SIM,PLAIN,0,1.0"
)";

}  // namespace orvane::sim::testing
