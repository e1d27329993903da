// The bus's clock. Simulated by default: waiting moves the clock forward at
// once, so a ten-second timeout answers immediately with the status a real
// bus gives after ten seconds. In real-time mode waits take wall-clock time.
#pragma once

#include <chrono>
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

  // Fault injection and tests: move simulated time on.
  void advance(SimTime by) {
    if (realTime_) offset_ += by;
    else simulated_ += by;
  }

 private:
  bool realTime_ = false;
  SimTime simulated_ = 0;
  SimTime offset_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace orvane::sim
