// What a recorded session says about each instrument, gathered as the calls
// come: the messages it took and the responses read after them, its serial
// poll bytes, how its responses ended, how long the operations it started
// took, the name ibfind knew it by. Repeated answers are kept once with their
// count, so the memory grows with what the bench will hold, not with the
// length of the recording.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::benchtool {

struct DeviceAddress {
  int board = 0;
  int pad = 0;
  int sad = 0;  // 0 for none, else 0x60..0x7E
  auto operator<=>(const DeviceAddress&) const = default;
};

// "gpib0 pad 22", "gpib1 pad 3 sad 97".
std::string addressText(const DeviceAddress& address);

// One answer, and how many times in a row it came.
struct AnswerRun {
  std::string bytes;
  std::size_t count = 1;
  bool whole = true;  // false: the start of an answer, the rest thrown away by a new message
  bool operator==(const AnswerRun&) const = default;
};

// A message count at which a query went unanswered: the match of its header as the
// simulator counts it (every unit the instrument took whose header it matches).
struct Withheld {
  std::size_t message = 0;  // the instrument's message it was in, from 1
  int match = 0;
  std::size_t line = 0;  // of that message
};

struct InferredQuery {
  std::string unit;                // as the program wrote it, header in capitals
  std::vector<AnswerRun> runs;     // in order; empty: never read
  bool timedOut = false;           // a read after it got nothing before its time limit
  std::vector<Withheld> withheld;  // each time a read after it timed out with nothing
};

// A [[fault]] table that makes the replay fail as the recording did.
struct InferredFault {
  std::string kind;  // "no_response", "power_off"
  std::string on;    // the header whose matches count
  int occurrence = 1;
  int times = 1;
  std::optional<std::int64_t> lastsMicros;  // power_off: back after this long; none: to the end
  std::string why;                          // a comment: what the recording showed, with its lines
  std::size_t line = 0;                     // where the recording shows it first
};

struct InferredCommand {
  std::string unit;                 // a message unit, or the header of a block upload
  bool upload = false;              // a header whose parameter is a block
  std::int64_t durationMicros = 0;  // the operation it started took this long
  std::size_t longest = 0;          // the longest unit, block included
  std::string lastBlock;            // an upload: the data of the last block
};

struct InferredInstrument {
  DeviceAddress address;
  std::string findName;                 // the name ibfind opened it by; "" for none
  std::optional<std::string> identity;  // the answer to *IDN?
  std::vector<InferredQuery> queries;
  std::vector<InferredCommand> commands;
  std::int64_t triggerDurationMicros = 0;
  std::vector<AnswerRun> polls;  // serial poll status bytes, one byte per run
  std::size_t messages = 0, responses = 0, pollCount = 0;
  std::optional<std::uint8_t> terminator;  // the common last byte of the responses, '\n' or '\r'
  bool eoiSeen = false;                    // a response ended with END and not at its EOS byte
  bool assertsNoEoi = false;               // no response showed EOI, and its reads show there was none
  std::vector<std::string> leftOut;        // "line 15: ...", at most kLeftOutShown
  std::size_t leftOutCount = 0;
  std::vector<InferredFault> faults;
  std::string standsIn;  // not "": a listen-only device that stands in for an unknown listener, and why
};

inline constexpr std::size_t kLeftOutShown = 20;

// How a response ended.
struct ResponseEnd {
  bool atEos = false;  // at the read's EOS byte
  std::uint8_t eosByte = 0;
  bool eoi = false;  // with END
  bool cut = false;  // not at all: a new message came first
};

// The message a response answers.
struct Asked {
  bool message = false;  // one was taken since the last response
  bool known = true;     // false: the recording does not hold it whole
  std::vector<std::string> queries;
};

class BenchInference {
 public:
  // A whole message as the instrument takes it, in its raw units; gives what its response answers.
  Asked message(const DeviceAddress& address, const std::vector<std::string>& units, bool overflowed, std::size_t line);
  // A whole response read from it; `tookMicros` the read of its last piece.
  void response(const DeviceAddress& address, const Asked& asked, const std::string& bytes, ResponseEnd end,
                std::int64_t tookMicros, std::size_t line);
  // The queries of a message that got no response; `timedOut`: a read waited for it in vain.
  void unanswered(const DeviceAddress& address, const Asked& asked, bool timedOut, std::size_t line);
  void poll(const DeviceAddress& address, int statusByte);
  void present(const DeviceAddress& address);  // found by FindLstn
  void searched(int board) { searched_.insert(board); }
  void trigger(const DeviceAddress& address);
  void named(const DeviceAddress& address, const std::string& name, std::size_t line);
  // A wait for a service request that ended with one, after `tookMicros`: the operation started last
  // on that instrument (or, for a board's wait, on that board) took that long.
  void serviceWait(const DeviceAddress& address, std::int64_t tookMicros);
  void boardServiceWait(int board, std::int64_t tookMicros);
  // A wait for a service request that timed out at `endedAt` (on the clock of now()).
  void serviceWaitTimedOut(const DeviceAddress& address, std::size_t line, std::int64_t endedAt);
  void boardServiceWaitTimedOut(int board, std::size_t line, std::int64_t endedAt);
  void leaveOut(const DeviceAddress& address, std::size_t line, const std::string& what);
  // The clock (simulated, or as the recording's times add up) at the call that comes next.
  void now(std::int64_t micros) { now_ = micros; }
  // A write to it found no listener (ENOL): it was switched off, or is not there at all.
  void noListener(const DeviceAddress& address, std::size_t line);
  // A device clear or trigger addressed to it went through: someone on its board listened.
  void commandPassed(const DeviceAddress& address, std::size_t line);

  // Every instrument that answered, in the order of their addresses; those at an address a bench
  // cannot hold are left out, saying so in `leftOut`.
  std::vector<InferredInstrument> finish(std::vector<std::string>& leftOut);

 private:
  struct OperationStart {
    std::size_t order = 0;               // 0: none pending
    std::optional<std::size_t> command;  // none: a trigger
  };
  // A time it was switched off: after the message `message`, found by the ENOL of `line`.
  struct Outage {
    std::string on;
    int match = 0;
    std::size_t message = 0;
    std::size_t line = 0, backLine = 0;
    std::int64_t offAt = 0, lastSilentAt = 0;
    std::optional<std::int64_t> lasts;  // none: off to the end of the recording
  };
  // A time its operations did not complete: from the message `on` (at `match`, `since`), by a
  // wait for its service request that timed out at `waitEnded`.
  struct Stall {
    std::string on;
    int match = 0;
    std::size_t line = 0, doneLine = 0;
    std::int64_t since = 0, waitEnded = 0;
    std::optional<std::int64_t> lasts;  // none: to the end of the recording
  };
  struct State {
    InferredInstrument facts;
    std::vector<Stall> stalls;
    bool stalled = false;  // the last stall has not ended yet
    std::size_t lastMessageOrder = 0;
    std::map<std::string, int> unitsTaken;  // each header the instrument took, in capitals: how often
    std::string lastOn;                     // a header of the message it took last, for a fault's `on`
    int lastOnMatch = 0;
    std::int64_t lastMessageAt = 0;
    std::vector<Outage> outages;
    bool off = false;
    std::size_t passedLine = 0;  // a device clear or trigger for it since the last message it took
    OperationStart started;
    std::map<std::string, std::size_t> queryIndex, commandIndex;  // by the unit in capitals
    std::optional<std::uint8_t> lastByte;
    bool lastByteDiffers = false;
    std::size_t endedAtEos = 0;
    std::optional<std::uint8_t> eosByte;
    std::set<std::uint8_t> endedWithoutEoi;  // last bytes of responses whose reads saw no END
    // Which commands the instrument refused: those sent since the error queue was last read,
    // the groups of them after which it held -113, and those after which it held no error.
    std::set<std::size_t> unchecked;
    bool uncheckedQueryRefused = false;  // a query among them was refused: it explains a -113
    std::set<std::vector<std::size_t>> refusedAmong;
    std::set<std::size_t> accepted;
  };

  State& at(const DeviceAddress& address);
  int matchesOf(const State& state, const std::string& header) const;
  void faultsOf(State& state);
  void errorQueueRead(State& state, const std::string& answer);
  void operationTook(State& state, std::int64_t micros);
  void stall(State& state, const DeviceAddress& address, std::size_t line, std::int64_t endedAt);
  void operationsDone(State& state, std::size_t line);
  InferredQuery& query(State& state, const std::string& unit);
  // The command's index; `size` the unit's bytes.
  std::size_t command(State& state, const std::string& unit, bool upload, std::size_t size);

  std::map<DeviceAddress, State> instruments_;
  std::size_t order_ = 0;
  std::int64_t now_ = 0;
  std::map<int, std::size_t> listenedWhileOff_;
  std::set<DeviceAddress> nobody_;  // addresses a write found no listener at, before anything answered there
  std::set<int>
      searched_;  // boards FindLstn ran on  // board: the line of a command that went through with its instrument off
};

void addRun(std::vector<AnswerRun>& runs, const std::string& bytes);

// The data of "#<n><length><bytes>", a block exactly as the simulator writes one; none for other bytes.
std::optional<std::string> blockData(const std::string& answer);

}  // namespace orvane::benchtool
