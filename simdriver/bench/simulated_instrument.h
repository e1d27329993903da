// An instrument that runs an InstrumentModel: IEEE 488.2 common commands,
// the status model, the error queue, and the dialogues, properties, readings
// and blocks of its bench entry.
//
// Its state follows simulated time: each call that carries `now` first
// brings it up to that time (responses becoming ready, operations
// completing). Time never goes back; an earlier `now` counts as the latest.
#pragma once

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "simdriver/bench/instrument.h"
#include "simdriver/bench/instrument_model.h"
#include "simdriver/bench/message_scanner.h"
#include "simdriver/bench/scpi_header.h"
#include "simdriver/bench/status_model.h"

namespace orvane::sim {

class SimulatedInstrument final : public Instrument {
 public:
  explicit SimulatedInstrument(InstrumentModel model);

  const InstrumentConfig& config() const override { return model_.config; }
  void receive(const std::vector<std::uint8_t>& bytes, bool end, SimTime now) override;
  const std::vector<std::uint8_t>& pendingOutput(SimTime now) override;
  void consumeOutput(std::size_t count) override;
  std::optional<SimTime> outputReadyAt() const override;
  void readWithoutQuery(SimTime now) override;
  std::uint8_t serialPoll(SimTime now) override;
  bool requestingService(SimTime now) override;
  std::optional<SimTime> serviceRequestAt() const override;
  void deviceClear(SimTime now) override;
  void trigger(SimTime now) override;
  void setRemote(bool remote) override { remote_ = remote; }
  void setLockout(bool lockout) override { lockout_ = lockout; }
  void configureParallelPoll(int line, bool sense) override;
  std::optional<std::pair<int, bool>> parallelPollConfig() const override { return parallelPoll_; }
  bool individualStatus(SimTime now) override;
  void setPoweredOn(bool on) override;
  void setExtraDelay(SimTime delay) override { extraDelay_ = delay < 0 ? 0 : delay; }
  void watchUnits(UnitWatcher* watcher) override { watcher_ = watcher; }
  bool endsWithEoi() const override { return model_.config.assertsEoi && !outputWithoutEoi_; }
  void injectError(int code, const std::string& text) override;
  void requestService(std::uint8_t statusByte) override;
  void holdOperations(SimTime until) override { operationsHeldUntil_ = std::max(operationsHeldUntil_, until); }
  bool handlesHeader(const ScpiHeader& header) const override;
  // The readings that follow a setting find it among the instruments of their bench, which live as long.
  void linkReadings(const std::vector<SimulatedInstrument*>& bench);
  // A number property's value now, by its name (any case); none for another name or kind.
  std::optional<double> numberSetting(const std::string& name) const;

  // Whether the common commands (and SYSTem:ERRor?) take this header before
  // any property, reading or block could: asked of their own dispatch.
  static bool takenByCommonCommands(const std::string& header);
  // Whether they answer it: a `*` header they do not know they take too, with -113.
  static bool answersCommonHeader(const std::string& header);

 private:
  struct PropertyValue {
    double number = 0;
    bool flag = false;
    std::string choice;
  };
  // What one message's units add up to.
  struct MessageContext {
    SimTime now = 0;
    SimTime readyAt = 0;  // no response before this
    std::vector<std::string> answers;
    UnitFaults faults;        // of all its units
    std::string path;         // of the last header, "VOLT:DC:" after VOLT:DC:RANG: where a relative one starts
    bool indefinite = false;  // an answer that must be the last one came (*IDN?)
    bool waiting = false;     // *WAI with operations pending: the rest waits for them
  };
  // A message whose units run from `next` on.
  struct RunningMessage {
    std::vector<std::string> units;
    std::size_t next = 0;
    MessageContext context;
  };

  void advance(SimTime now);
  void passTime(SimTime now);
  void resumeHeld();
  void dropHeldMessages();
  void discardUnreadResponse();
  bool messageAvailable(SimTime at) const;
  void refreshStatus();
  void powerOnReset(SimTime now);
  void resetSettings();  // *RST
  void startOperation(SimTime now, SimTime duration);
  bool isBlankOrTerminator(std::uint8_t byte) const;
  void finishMessage();
  void processMessage(std::vector<std::string> units, SimTime now);
  void runMessage(RunningMessage message);
  void execute(const std::string& unit, MessageContext& context);
  bool dispatch(const std::string& unit, const std::string& header, const std::string& parameter,
                MessageContext& context);
  bool knowsHeader(const std::string& header) const;
  bool executeCommon(const std::string& header, const std::string& parameter, MessageContext& context);
  bool executeDialogue(const std::string& unit, MessageContext& context);
  bool executeProperty(const std::string& header, const std::string& parameter, MessageContext& context);
  bool executeReading(const std::string& header, const std::string& parameter, MessageContext& context);
  bool executeBlock(const std::string& header, const std::string& parameter, MessageContext& context);
  void setProperty(std::size_t index, const std::string& parameter);
  std::string propertyText(std::size_t index) const;
  std::string nextReading(std::size_t index);
  void queueTalkOnlyOutput(SimTime readyAt);
  SimTime responseDelay() const { return model_.config.responseDelay + extraDelay_; }
  // When the pending operations complete: not before a fault lets them.
  SimTime operationsDoneAt() const { return std::max(busyUntil_, operationsHeldUntil_); }
  void sendAnswer(const MessageContext& context, std::string text);
  void takeAnswer(std::size_t& position);  // a sequence's position, about to move on for an answer
  void giveAnswersBack();

  // A header of the model, compiled; the text as written when it is not in the notation.
  struct Header {
    std::optional<ScpiHeader> notation;
    std::string exact;  // in capitals
    bool matches(const std::string& received) const;
  };
  struct DialogueHeader {
    Header header;
    std::string rest;  // what follows the header, in capitals
    bool usable = false;
  };
  static Header compile(const std::string& written);
  void compileHeaders();
  // The dialogues a unit may match, by what it must hold for each, in the
  // order of the bench: a bench of many dialogues (a recorded sweep) costs a
  // look-up per unit, not a scan of them all.
  struct DialogueIndex {
    std::unordered_map<std::string, std::vector<std::size_t>> bySpelling;  // header's only spelling + the rest
    std::unordered_map<std::string, std::vector<std::size_t>> byText;      // not in the notation: the whole unit
    std::unordered_map<std::string, std::vector<std::size_t>> byRest;      // headers of several spellings
    std::vector<std::size_t> patterns;                                     // tried on every unit
  };

  InstrumentModel model_;
  std::vector<DialogueHeader> dialogueHeaders_;
  DialogueIndex dialogueIndex_;
  std::vector<Header> setters_, getters_, readingQueries_, blockQueries_, blockUploads_;
  MessageScanner scanner_;
  std::vector<PropertyValue> propertyValues_;
  std::vector<std::size_t> readingPositions_;
  std::vector<const SimulatedInstrument*> followed_;  // by reading: the instrument a Follows reading follows
  std::vector<std::vector<std::uint8_t>> blockData_;
  std::vector<std::size_t> blockPositions_;     // in a block's sequence; past its end once uploaded
  std::vector<std::size_t> dialoguePositions_;  // in a dialogue's sequence; only power-on starts it again
  std::size_t pollPosition_ = 0;                // in the recorded status bytes
  std::mt19937 random_;
  // While no byte of the answer in output_ is read: the sequence positions it
  // moved on (and where they stood), and the random generator before it.
  std::vector<std::pair<std::size_t*, std::size_t>> taken_;
  std::optional<std::mt19937> randomBeforeAnswer_;
  bool takingAnswers_ = false;  // a message is being executed
  SimTime busyUntil_ = 0;       // pending operations complete then
  SimTime extraDelay_ = 0;
  SimTime operationsHeldUntil_ = 0;
  UnitWatcher* watcher_ = nullptr;
  std::optional<std::uint8_t> serviceRequest_;  // a fault's request, until a serial poll
  bool outputWithoutEoi_ = false;
  bool remote_ = false;
  bool lockout_ = false;
  std::optional<std::pair<int, bool>> parallelPoll_;

  // Changed by the passing of time: the queries that take a time bring them up to it.
  SimTime now_ = 0;
  StatusModel status_;
  bool operationCompleteArmed_ = false;  // *OPC given, operations still pending
  // Stopped at *WAI until the pending operations are done; the messages that came meanwhile wait behind it.
  std::optional<RunningMessage> held_;
  std::deque<std::vector<std::string>> waitingMessages_;
  std::size_t waitingBytes_ = 0;
  std::vector<std::uint8_t> output_;
  SimTime outputReadyAt_ = 0;
};

}  // namespace orvane::sim
