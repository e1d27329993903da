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
};

struct InferredQuery {
  std::string unit;             // as the program wrote it, header in capitals
  std::vector<AnswerRun> runs;  // in order; empty: never read
};

struct InferredCommand {
  std::string unit;                 // a message unit, or the header of a block upload
  bool upload = false;              // a header whose parameter is a block
  std::int64_t durationMicros = 0;  // the operation it started took this long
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
  bool allEndedAtEos = false;              // every response was read to the terminator as EOS byte
  std::vector<std::string> leftOut;        // "line 15: ...", at most kLeftOutShown
  std::size_t leftOutCount = 0;
};

inline constexpr std::size_t kLeftOutShown = 20;

// How a response ended.
struct ResponseEnd {
  bool atEos = false;  // at the read's EOS byte
  std::uint8_t eosByte = 0;
  bool eoi = false;  // with END
};

class BenchInference {
 public:
  void message(const DeviceAddress& address, const std::string& bytes, std::size_t line);
  // A whole response read from it; `tookMicros` the read of its last piece.
  void response(const DeviceAddress& address, const std::string& bytes, ResponseEnd end, std::int64_t tookMicros,
                std::size_t line);
  void poll(const DeviceAddress& address, int statusByte);
  void present(const DeviceAddress& address);  // found by FindLstn
  void trigger(const DeviceAddress& address);
  void named(const DeviceAddress& address, const std::string& name, std::size_t line);
  // A wait for a service request that ended with one, after `tookMicros`: the operation started last
  // on that instrument (or, for a board's wait, on that board) took that long.
  void serviceWait(const DeviceAddress& address, std::int64_t tookMicros);
  void boardServiceWait(int board, std::int64_t tookMicros);
  void leaveOut(const DeviceAddress& address, std::size_t line, const std::string& what);
  // A message the recording does not hold whole went to it: the next response is not the answer
  // of the message before.
  void unknownMessage(const DeviceAddress& address);

  // Every instrument that answered, in the order of their addresses; those at an address a bench
  // cannot hold are left out, saying so in `leftOut`.
  std::vector<InferredInstrument> finish(std::vector<std::string>& leftOut);

 private:
  struct OperationStart {
    std::size_t order = 0;               // 0: none pending
    std::optional<std::size_t> command;  // none: a trigger
  };
  struct Pending {
    std::vector<std::string> queries;
    std::size_t line = 0;
    bool open = false;  // a message whose response may still come
  };
  struct State {
    InferredInstrument facts;
    Pending pending;
    OperationStart started;
    std::map<std::string, std::size_t> queryIndex, commandIndex;  // by the unit in capitals
    std::optional<std::uint8_t> lastByte;
    bool lastByteDiffers = false;
    std::size_t endedAtEos = 0;
    std::optional<std::uint8_t> eosByte;
  };

  State& at(const DeviceAddress& address);
  void closePending(State& state);
  void operationTook(State& state, std::int64_t micros);
  InferredQuery& query(State& state, const std::string& unit);
  InferredCommand& command(State& state, const std::string& unit, bool upload);

  std::map<DeviceAddress, State> instruments_;
  std::size_t order_ = 0;
};

void addRun(std::vector<AnswerRun>& runs, const std::string& bytes);

}  // namespace orvane::benchtool
