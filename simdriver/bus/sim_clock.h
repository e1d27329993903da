// The bus's clock. Simulated by default: waiting moves the clock forward at
// once, so a ten-second timeout answers immediately with the status a real
// bus gives after ten seconds, and the work of each call (the driver's
// overhead, every byte's handshake) moves it by what that work takes on a
// real bus. In real-time mode waits take wall-clock time.
//
// In simulated time an asynchronous operation's thread keeps its own time
// and runs in turns: a caller gives it a turn once the clock has reached the
// moment it waits for, and waits until the turn ends. Its work moves its own
// time, not the bus's clock; before it waits, or ends, it lets the clock catch
// up with it. So an operation ends at the moment its bus time says, after the
// same calls in every run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {

// An asynchronous operation's thread in simulated time.
struct ClockTurn {
  std::optional<SimTime> dueAt;  // waiting for its next turn from that moment; none while it runs or waits for a stop
  bool running = false;          // in a turn a caller gave it, and the caller waits for its end
  SimTime at = 0;                // its own time during a turn
  std::int64_t spentNanoseconds = 0;
};

// The turn of the calling thread; null but on an asynchronous operation's thread in simulated time.
ClockTurn*& currentClockTurn();

class SimClock {
 public:
  void setRealTime(bool realTime) {
    realTime_ = realTime;
    start_ = std::chrono::steady_clock::now();
    offset_ = simulated_;
  }
  bool realTime() const { return realTime_; }

  SimTime now() const {
    if (!realTime_) {
      const ClockTurn* turn = currentClockTurn();
      return turn != nullptr ? turn->at : simulated_;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return offset_ + std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  }

  // Lets time pass until `until`, or until `interrupted()` holds when `wake`
  // is notified. Returns false when interrupted first.
  template <class Interrupted>
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, SimTime until,
                 Interrupted interrupted) {
    if (!realTime_) {
      if (ClockTurn* turn = currentClockTurn())
        return turn->at >= until || waitForTurn(*turn, lock, wake, until, interrupted);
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
    ClockTurn* turn = currentClockTurn();
    std::int64_t& spent = turn != nullptr ? turn->spentNanoseconds : spentNanoseconds_;
    SimTime& time = turn != nullptr ? turn->at : simulated_;
    spent += nanoseconds;
    time += spent / 1000;
    spent %= 1000;
  }

  // An operation's thread, at the end of its work: waits until the clock has
  // reached its own time. False when interrupted first.
  template <class Interrupted>
  bool catchUp(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Interrupted interrupted) {
    ClockTurn* turn = currentClockTurn();
    if (realTime_ || turn == nullptr || turn->at <= simulated_) return !interrupted();
    return waitForTurn(*turn, lock, wake, turn->at, interrupted);
  }

  // A caller: the moment the earliest of `turns` waits for, if one waits.
  template <class Turns>
  static std::optional<SimTime> earliestTurn(const Turns& turns) {
    std::optional<SimTime> earliest;
    for (const auto& turn : turns)
      if (turn->dueAt && !turn->running && (!earliest || *turn->dueAt < *earliest)) earliest = turn->dueAt;
    return earliest;
  }

  // Fault injection and tests: move simulated time on.
  void advance(SimTime by) {
    if (realTime_) offset_ += by;
    else simulated_ += by;
  }

 private:
  // Ends the turn and waits for the next one, from `until` on. False when interrupted first.
  template <class Interrupted>
  bool waitForTurn(ClockTurn& turn, std::unique_lock<std::mutex>& lock, std::condition_variable& wake, SimTime until,
                   Interrupted interrupted) {
    turn.dueAt = until;
    turn.running = false;
    wake.notify_all();
    wake.wait(lock, [&] { return turn.running || interrupted(); });
    turn.dueAt.reset();
    // Stopped before its turn came: its time never reached `until`, and what it
    // still does (unaddressing) happens at the moment it stopped.
    if (!turn.running) return false;
    turn.at = std::max(turn.at, until);
    return true;
  }

  bool realTime_ = false;
  SimTime simulated_ = 0;
  std::int64_t spentNanoseconds_ = 0;  // below a microsecond, carried to the next spend
  SimTime offset_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace orvane::sim
