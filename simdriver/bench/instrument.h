// One simulated instrument, as the simulated bus sees it.
//
// The bus owns addressing, handshakes, termination and timing; an instrument
// only turns the messages it receives into responses, keeps its IEEE 488.2
// status model, and says when it wants service. Time is the bench's
// simulated clock in microseconds, advanced by the bus.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simdriver/bench/fault_table.h"
#include "simdriver/bench/sim_time.h"

namespace orvane::sim {

inline constexpr int benchBoardCount = 4;  // a bench places instruments on gpib0 .. gpib3

struct InstrumentConfig {
  std::string name;             // the device name ibfind knows it by (e.g. "dmm")
  std::string board = "gpib0";  // the board whose bus it is on
  int primaryAddress = 0;       // 0..30
  int secondaryAddress = 0;     // 0 for none, else 0x60..0x7E
  std::string identity;         // the *IDN? answer, without terminator
  bool talkOnly = false;        // never listens
  bool listenOnly = false;      // never talks
  bool poweredOn = true;        // false: not on the bus at all (no listener, no talker); follows setPoweredOn
  bool assertsEoi = true;       // EOI with the last byte of each response
  std::optional<std::uint8_t> responseTerminator = std::uint8_t('\n');  // appended to each response
  std::optional<std::uint8_t> inputTerminator = std::uint8_t('\n');     // ends a received message (besides EOI)
  SimTime responseDelay = 0;  // from the end of a query to its response being ready
};

// What faults do to one message unit an instrument received, and to the
// answer of the message that holds it (simdriver/faults/ decides).
struct UnitFaults {
  bool withheld = false;                                   // the answer is never sent
  SimTime delay = 0;                                       // the answer comes this much later
  std::optional<std::string> response;                     // the answer's text instead
  std::optional<std::vector<std::uint8_t>> responseBytes;  // every byte of the answer instead
  std::optional<std::size_t> truncate;                     // only the answer's first bytes
  bool withoutEoi = false;                                 // its last byte without EOI
  std::vector<std::pair<int, std::string>> errors;         // into the error queue (code, text)
  std::optional<std::uint8_t> serviceRequest;              // a request with this status byte
  std::optional<SimTime> holdOperationsUntil;              // pending operations complete no sooner
  bool powerOff = false;                                   // switched off after the message
};

class Instrument;
class ScpiHeader;

// Sees each message unit before the instrument executes it.
class UnitWatcher {
 public:
  virtual ~UnitWatcher() = default;
  // `header` in capitals, without a leading ':'.
  virtual UnitFaults unitReceived(const Instrument& instrument, const std::string& header, SimTime now) = 0;
};

class Instrument {
 public:
  virtual ~Instrument() = default;

  virtual const InstrumentConfig& config() const = 0;

  // Data bytes received while addressed to listen. `end` is true when the
  // last byte came with EOI. A message ends on EOI or the input terminator.
  virtual void receive(const std::vector<std::uint8_t>& bytes, bool end, SimTime now) = 0;

  // The response ready to be read at `now` (bytes still to be sent, the
  // terminator included), or empty. The bus sends from its front.
  virtual const std::vector<std::uint8_t>& pendingOutput(SimTime now) = 0;
  // The bus took `count` bytes from the front of the pending output.
  virtual void consumeOutput(std::size_t count) = 0;
  // When a pending response will be ready (for a read that waits), if one is on its way.
  virtual std::optional<SimTime> outputReadyAt() const = 0;
  // A read began while nothing was ready or on its way: addressed to talk
  // with no query to answer.
  virtual void readWithoutQuery(SimTime /*now*/) {}

  // Serial poll: the status byte (bit 6 RQS when requesting service); polling clears RQS.
  virtual std::uint8_t serialPoll(SimTime now) = 0;
  virtual bool requestingService(SimTime now) = 0;
  // When a service request will come by itself (a measurement completing), if one is due.
  virtual std::optional<SimTime> serviceRequestAt() const = 0;

  virtual void deviceClear(SimTime now) = 0;  // SDC, DCL, DevClear
  virtual void trigger(SimTime now) = 0;      // GET, ibtrg, Trigger
  virtual void setRemote(bool remote) = 0;    // REN and addressing
  virtual void setLockout(bool lockout) = 0;  // LLO
  // Parallel poll response configured by PPE/PPD (ibppc, PPollConfig): -1 for none.
  virtual void configureParallelPoll(int line, bool sense) = 0;
  virtual std::optional<std::pair<int, bool>> parallelPollConfig() const = 0;
  virtual bool individualStatus(SimTime now) = 0;  // ist, for the parallel poll response

  // Fault injection: switch off / on, a slow instrument (extra delay).
  virtual void setPoweredOn(bool on) = 0;
  virtual void setExtraDelay(SimTime delay) = 0;

  // Faults of a bench ([[fault]]): the units it receives are shown to `watcher` (null: to none).
  virtual void watchUnits(UnitWatcher* /*watcher*/) {}
  // Whether the last byte of the pending output goes with EOI.
  virtual bool endsWithEoi() const { return config().assertsEoi; }
  // An error into the error queue, `text` as SYST:ERR? answers it; its ESR bit set.
  virtual void injectError(int /*code*/, const std::string& /*text*/) {}
  // Requests service; the next serial poll answers `statusByte` with RQS.
  virtual void requestService(std::uint8_t /*statusByte*/) {}
  // Pending operations (and the answers that wait for them) complete no sooner than `until`.
  virtual void holdOperations(SimTime /*until*/) {}
  // Whether a unit whose header `header` matches reaches anything the
  // instrument answers to; true when it cannot tell.
  virtual bool handlesHeader(const ScpiHeader& /*header*/) const { return true; }
};

// A time no simulated run reaches; sums with it do not overflow.
inline constexpr SimTime kNeverTime = std::int64_t{1} << 60;

// What a bench says of a board's driver settings at start.
struct BenchBoard {
  bool autopoll = true;  // IbcAUTOPOLL, on as on NI boards
};

struct Bench {
  std::string sourceName;  // the bench file, or "(default bench)"
  std::vector<std::unique_ptr<Instrument>> instruments;
  std::array<BenchBoard, benchBoardCount> boards{};
  std::vector<FaultTable> faults;  // its [[fault]] tables
};

struct BenchError {
  std::string file;
  int line = 0;  // 0 when not known
  std::string reason;
};

// "file:line: reason", or "file: reason" when the line is not known.
std::string benchErrorText(const BenchError& error);

// Parse a bench file's text. On error: the first error, and the bench has no instruments.
Bench loadBench(const std::string& text, const std::string& fileName, std::optional<BenchError>* error);
Bench loadBenchFile(const std::string& path, std::optional<BenchError>* error);
// The same, with every error found, in the order they were found.
Bench loadBench(const std::string& text, const std::string& fileName, std::vector<BenchError>* errors);
Bench loadBenchFile(const std::string& path, std::vector<BenchError>* errors);
Bench defaultBench();  // the bench shipped with the simulator

// A fault file: [[fault]] tables only, naming instruments of the bench it
// applies to (`instruments`: their names). Every error found goes to
// `errors`; with one, no fault is returned.
std::vector<FaultTable> loadFaultFile(const std::string& path, const std::vector<std::string>& instruments,
                                      std::vector<BenchError>* errors);
std::vector<FaultTable> loadFaults(const std::string& text, const std::string& fileName,
                                   const std::vector<std::string>& instruments, std::vector<BenchError>* errors);
// The names of a bench's instruments.
std::vector<std::string> instrumentNames(const Bench& bench);
// An instrument's name as a bench may give it (and ibfind finds it by): 1 to 31
// letters, digits, '_' or '-', and not a board's name.
bool validInstrumentName(const std::string& name);

}  // namespace orvane::sim
