// The bus's clock. Simulated by default: waiting moves the clock forward at
// once, so a ten-second timeout answers immediately with the status a real
// bus gives after ten seconds, and the work of each call (the driver's
// overhead, every byte's handshake) moves it by what that work takes on a
// real bus. In real-time mode waits take wall-clock time.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {

class SimClock {
 public:
  void setRealTime(bool realTime) {
    realTime_ = realTime;
    start_ = std::chrono::steady_clock::now();
    offset_ = simulated_;
  }
  bool realTime() const { return realTime_; }

  SimTime now() const {
    if (!realTime_) return simulated_;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return offset_ + std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  }

  // Lets time pass until `until`, or until `interrupted()` holds when `wake`
  // is notified. Returns false when interrupted first.
  template <class Interrupted>
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, SimTime until,
                 Interrupted interrupted) {
    if (!realTime_) {
      if (until > simulated_) simulated_ = until;
      return true;
    }
    while (now() < until) {
      if (interrupted()) return false;
      wake.wait_for(lock, std::chrono::microseconds(until - now()));
    }
    return !interrupted();
  }

  // Time a call's own work takes on the bus; real time passes by itself.
  void spend(std::int64_t nanoseconds) {
    if (realTime_ || nanoseconds <= 0) return;
    spentNanoseconds_ += nanoseconds;
    simulated_ += spentNanoseconds_ / 1000;
    spentNanoseconds_ %= 1000;
  }

  // Fault injection and tests: move simulated time on.
  void advance(SimTime by) {
    if (realTime_) offset_ += by;
    else simulated_ += by;
  }

 private:
  bool realTime_ = false;
  SimTime simulated_ = 0;
  std::int64_t spentNanoseconds_ = 0;  // below a microsecond, carried to the next spend
  SimTime offset_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace orvane::sim
