// A small instrument for the conformance tests: fixed replies to fixed
// messages, and counters a test reads to see what reached it over the bus.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simdriver/bench/instrument.h"

namespace orvane::simtest {

using sim::Instrument;
using sim::InstrumentConfig;
using sim::SimTime;

class TestInstrument final : public Instrument {
 public:
  explicit TestInstrument(InstrumentConfig config) : config_(std::move(config)) {}

  // The reply to a message (without its terminator); the configured terminator is appended.
  TestInstrument& reply(const std::string& message, const std::string& response) {
    replies_[message] = response;
    return *this;
  }

  // A response ready from the start (a talk-only instrument's data).
  TestInstrument& preload(const std::string& response) {
    output_.insert(output_.end(), response.begin(), response.end());
    return *this;
  }

  // Seen from the test.
  std::vector<std::string> messages;  // complete messages received
  int clears = 0, triggers = 0;
  bool remote = false, lockout = false;
  std::uint8_t statusByte = 0;
  bool service = false;              // requesting service now
  std::optional<SimTime> serviceAt;  // requests service from then on
  bool ist = false;

  const InstrumentConfig& config() const override { return config_; }
  void receive(const std::vector<std::uint8_t>& bytes, bool end, SimTime now) override;
  const std::vector<std::uint8_t>& pendingOutput(SimTime now) override;
  void consumeOutput(std::size_t count) override;
  std::optional<SimTime> outputReadyAt() const override;
  std::uint8_t serialPoll(SimTime now) override;
  bool requestingService(SimTime now) override;
  std::optional<SimTime> serviceRequestAt() const override { return serviceAt; }
  void deviceClear(SimTime) override;
  void trigger(SimTime) override { ++triggers; }
  void setRemote(bool r) override { remote = r; }
  void setLockout(bool l) override { lockout = l; }
  void configureParallelPoll(int line, bool sense) override;
  std::optional<std::pair<int, bool>> parallelPollConfig() const override { return parallelPoll_; }
  bool individualStatus(SimTime) override { return ist; }
  void setPoweredOn(bool on) override { config_.poweredOn = on; }
  void setExtraDelay(SimTime delay) override { extraDelay_ = delay; }

 private:
  void finishMessage(SimTime now);

  InstrumentConfig config_;
  std::map<std::string, std::string> replies_;
  std::string partial_;
  mutable std::vector<std::uint8_t> output_;
  mutable std::vector<std::uint8_t> staged_;  // the next response, until it is ready
  mutable SimTime readyAt_ = 0;
  SimTime extraDelay_ = 0;
  std::optional<std::pair<int, bool>> parallelPoll_;
};

// The instruments of the conformance bench, all on gpib0; a test keeps the
// pointers to look at them after the bench has moved into the library.
struct TestBench {
  TestInstrument* meter;     // pad 1: EOI, *IDN?, a long message, a binary block
  TestInstrument* eosOnly;   // pad 2: ends with '\r', no EOI
  TestInstrument* slow;      // pad 3: answers after 2 s
  TestInstrument* second;    // pad 4, sad 0x62
  TestInstrument* off;       // pad 9: switched off
  TestInstrument* talker;    // pad 11: talk-only, "12.5\n" ready to be read
  TestInstrument* listener;  // pad 13: listen-only
};

// Builds the bench's instruments into `bench`.
TestBench buildTestBench(sim::Bench& bench);
// Builds the bench and installs it in the library.
TestBench installTestBench();

inline const std::string kMeterIdentity = "TEST,METER,1,1.0";
inline const std::string kBinaryBlock = std::string("#210\x00\x0A\x80\xFF\x0D\x0A\x41\x7F\x0A\x01", 14);
std::string longMessage();  // 3000 bytes

}  // namespace orvane::simtest
