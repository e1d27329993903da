// The simulated driver in-process for a target: each input starts on the
// default bench, fresh, in simulated time, and ends with every asynchronous
// operation stopped and no instrument on the bus.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "simdriver/bench/instrument.h"
#include "simdriver/bench/simulated_instrument.h"
#include "simdriver/control/sim_control.h"
#include "simdriver/entries/entries.h"

namespace orvane::fuzz {

inline void useSimulatedTime() {
  unsetenv("ORVANE_SIM_REALTIME");
  unsetenv("ORVANE_SIM_BENCH");
  unsetenv("ORVANE_SIM_TRACE");
}

class SimSession {
 public:
  SimSession() {
    // Parsing the bench costs more than most inputs: fresh copies of instruments parsed once.
    static const sim::Bench prototype = sim::defaultBench();
    sim::Bench bench;
    bench.sourceName = prototype.sourceName;
    std::vector<sim::SimulatedInstrument*> copies;
    for (const auto& instrument : prototype.instruments) {
      auto copy =
          std::make_unique<sim::SimulatedInstrument>(dynamic_cast<const sim::SimulatedInstrument&>(*instrument));
      copies.push_back(copy.get());
      bench.instruments.push_back(std::move(copy));
    }
    // A reading that follows another instrument follows the copy of it, not the prototype's.
    for (sim::SimulatedInstrument* copy : copies) copy->linkReadings(copies);
    // The previous input's end left boards and descriptors as at start.
    simControlInstallBench(&bench);
  }
  // The input's instruments go with it: what an input allocates it frees, so
  // that libFuzzer sees no leak to look for (a search runs the input again).
  ~SimSession() {
    simControlReset();
    sim::Bench none;
    simControlInstallBench(&none);
  }
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;
};

}  // namespace orvane::fuzz
