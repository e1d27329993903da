// The whole simulated driver: four boards with their bus lines and
// addressing, the instruments of the bench, the unit descriptors and the
// clock. One process-wide instance, guarded by one mutex; the entries hold
// it for the length of a call, and an asynchronous operation's thread holds
// it while it runs.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "abi/gpib_codes.h"
#include "abi/invariant.h"
#include "drivercore/bus.h"
#include "drivercore/options.h"
#include "drivercore/status.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bus/sim_clock.h"
#include "simdriver/faults/fault_schedule.h"

namespace orvane::sim {

inline constexpr int kBoardCount = benchBoardCount;  // gpib0..gpib3
inline constexpr int kFirstDeviceUnit = 32;          // board descriptors are the board indexes
inline constexpr int kUnitCount = 1024;
inline constexpr std::size_t kStatusQueueLength = 4;

using core::Address;
using core::EosSpec;
using core::unpackAddress;
using core::validAddress;
using core::validPrimary;
using core::validSecondary;

struct AsyncOp;

// The status bytes autopolling took for a device, oldest first: at most
// kStatusQueueLength, held in place (a descriptor table of them is remade
// at every reset).
class StatusQueue {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::uint8_t front() const {
    ORVANE_INVARIANT(size_ > 0);
    return bytes_[0];
  }
  void push_back(std::uint8_t status) {
    ORVANE_INVARIANT(size_ < kStatusQueueLength);
    bytes_[size_++] = status;
  }
  void pop_front() {
    ORVANE_INVARIANT(size_ > 0);
    for (std::size_t i = 1; i < size_; ++i) bytes_[i - 1] = bytes_[i];
    size_--;
  }

 private:
  std::array<std::uint8_t, kStatusQueueLength> bytes_{};
  std::size_t size_ = 0;
};

// A unit descriptor: a board (descriptors 0..3) or a device opened by ibdev/ibfind.
struct Unit {
  bool open = false;
  bool isBoard = false;
  int board = 0;
  core::Options options{};
  core::Options openedWith{};      // restored by ibonl(ud, 1)
  std::shared_ptr<AsyncOp> async;  // an asynchronous operation not yet waited for
  StatusQueue statusQueue;         // status bytes autopolling took for ibrsp
  bool statusLost = false;         // the queue was full when another came

  std::int32_t option(int code) const {
    ORVANE_INVARIANT(code >= 0 && code < gpib::kOptionSlots);
    return options[static_cast<std::size_t>(code)];
  }
  Address address() const { return {option(gpib::IbcPAD), option(gpib::IbcSAD)}; }
};

struct Board {
  bool online = true;
  bool cic = true;
  bool atn = false;
  bool lockoutSent = false;
  std::optional<Address> talker;
  std::vector<Address> listeners;
  int lastPrimary = 0;  // 1 after a talk address, 2 after a listen address: where a secondary goes
  bool serialPollMode = false;
  bool parallelPollConfigure = false;  // PPC seen: secondaries are PPE/PPD
  bool srqStuck = false;               // fault: SRQ held with nobody requesting
  bool busError = false;               // fault: every transfer fails with EBUS
  std::optional<std::thread::id> lockOwner;
};

struct BusInstrument {
  std::unique_ptr<Instrument> device;
  int board = 0;  // -1 when the bench names no board of ours
  // On the bus: switched on, and its board's cable in.
  bool powered() const { return device->config().poweredOn && !unplugged; }
  bool unplugged = false;  // fault: no_listeners
  bool remote = false;
  bool lockout = false;
};

using core::Status;

struct SimState {
  std::mutex mutex;
  std::condition_variable changed;  // async completion, ibstop, real-time waits
  SimClock clock;
  std::array<Board, kBoardCount> boards;
  std::vector<Unit> units = std::vector<Unit>(kUnitCount);
  std::vector<BusInstrument> instruments;
  std::array<BenchBoard, kBoardCount> boardSettings{};
  std::string benchName;
  FaultSchedule faults;  // the bench's [[fault]] tables, and those of ORVANE_SIM_FAULTS
  bool started = false;
  Status last;                                    // the process-wide status, as user_ibsta etc. publish it
  std::vector<std::shared_ptr<ClockTurn>> turns;  // of the asynchronous operations running in simulated time
  std::array<core::Bus*, kBoardCount> buses{};    // a board's bus when not the simulated one (tests)
};

// The state's lock, taken by an entry call or an asynchronous operation for
// the length of its work. A function that needs the lock held takes it as an
// argument; one that waits while time passes releases it through it and has
// it again when the wait ends.
class BusLock final : public core::CallLock {
 public:
  explicit BusLock(SimState& s) : lock_(s.mutex) {}
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

  bool holds(const SimState& s) const { return lock_.owns_lock() && lock_.mutex() == &s.mutex; }
  // For a wait on the state's condition, which releases the lock meanwhile.
  std::unique_lock<std::mutex>& waitable() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

using core::threadStatus;

// The one instance; created on first use and never destroyed, so that an
// asynchronous operation still running at exit finds it.
SimState& simState();

// Bench, boards and descriptors as at start.
void startSimulator(SimState& s, const BusLock& lock);
void resetBoards(SimState& s, const BusLock& lock);
void installBench(SimState& s, const BusLock& lock, Bench bench);
void resetUnitOptions(Unit& unit, bool board);
// A board descriptor's settings as at start: the driver's defaults and the bench's board settings.
void resetBoardOptions(SimState& s, int board);
// A board back online with those settings and its bus as at start; faults stay.
void bringOnline(SimState& s, int board);
std::int32_t serialNumberOf(int board);

}  // namespace orvane::sim
