/*
 * Plays one instrument on a simulated bus. Received bytes go through the scanner into messages,
 * each message runs unit by unit through execute and dispatch, and the answers it collects become
 * one response in output_ with a time at which it is ready. Time moves when a bus call passes a
 * later moment to advance, which also completes operations and resumes a message held by *WAI.
 * Answers taken from sequences are recorded, so that a response the program did not receive can be
 * given again. powerOnReset fills the state that the dispatch code indexes by the model's
 * dialogues, properties, readings and blocks.
 */
#include "simdriver/bench/simulated_instrument.h"

#include <algorithm>
#include <cmath>

#include "simdriver/bench/common_commands.h"

#include "simdriver/bench/dialogue_pattern.h"

namespace orvane::sim {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// SCPI string data, "word" or 'word' (a doubled quote inside stands for
// one), as the word it holds; any other text as it is.
std::string unquotedWord(const std::string& text) {
  if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') || text.back() != text.front()) return text;
  const char quote = text.front();
  std::string word;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == quote) {
      // A quote must be followed by its double, and that double must not be the closing quote.
      // "a""b" gives a"b, while "a"" comes back unchanged.
      if (text[i + 1] != quote || i + 2 >= text.size()) return text;  // a lone quote inside: not one string
      ++i;
    }
    word += text[i];
  }
  return word;
}

std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// "#<n><len><bytes>" or "#0<bytes>"; nullopt when malformed.
std::optional<std::vector<std::uint8_t>> decodeBlock(const std::string& parameter) {
  if (parameter.size() < 2 || parameter[0] != '#' || parameter[1] < '0' || parameter[1] > '9') return std::nullopt;
  if (parameter[1] == '0') {
    // The indefinite form carries no length, so the data runs to the end of the parameter; one
    // final newline is taken as the message's end and dropped.
    std::string data = parameter.substr(2);
    if (!data.empty() && data.back() == '\n') data.pop_back();
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }
  std::size_t digits = static_cast<std::size_t>(parameter[1] - '0');
  if (parameter.size() < 2 + digits) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 2; i < 2 + digits; ++i) {
    if (parameter[i] < '0' || parameter[i] > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(parameter[i] - '0');
  }
  std::size_t start = 2 + digits;
  // Compares by subtraction, which cannot wrap because the size was checked against start above.
  // For "#13abc" start is 3 and length 3, so exactly three bytes must follow.
  if (parameter.size() - start < length) return std::nullopt;
  // execute leaves the end of a block parameter untrimmed, so blanks after the data are accepted
  // here; other extra bytes make it malformed.
  for (std::size_t i = start + length; i < parameter.size(); ++i)
    if (!isSpace(parameter[i])) return std::nullopt;
  return std::vector<std::uint8_t>(parameter.begin() + static_cast<std::ptrdiff_t>(start),
                                   parameter.begin() + static_cast<std::ptrdiff_t>(start + length));
}

// The first digit counts the digits of the length: 100 bytes begin with "#3100", and no data gives
// "#10".
std::string encodeBlock(const std::vector<std::uint8_t>& data) {
  std::string length = std::to_string(data.size());
  std::string block(1, '#');
  block += std::to_string(length.size());
  block += length;
  block.append(data.begin(), data.end());
  return block;
}

// The common error-queue query in all its spellings.
const ScpiHeader& errorQuery() { return errorQueueHeader(); }

// The faults of one more unit of a message.
void mergeFaults(UnitFaults& into, UnitFaults more) {
  // Flags add up, delays are summed and errors are appended in unit order. For a replaced
  // response, a truncation or a service request the last unit that sets one wins.
  into.withheld = into.withheld || more.withheld;
  into.delay += more.delay;
  if (more.response) into.response = std::move(more.response);
  if (more.responseBytes) into.responseBytes = std::move(more.responseBytes);
  if (more.truncate) into.truncate = more.truncate;
  into.withoutEoi = into.withoutEoi || more.withoutEoi;
  for (auto& error : more.errors) into.errors.push_back(std::move(error));
  if (more.serviceRequest) into.serviceRequest = more.serviceRequest;
  into.powerOff = into.powerOff || more.powerOff;
}

std::string expandTemplate(const std::string& response, const DialoguePattern::Groups& match) {
  std::string text;
  for (std::size_t i = 0; i < response.size(); ++i) {
    char c = response[i];
    if (c == '$' && i + 1 < response.size()) {
      char next = response[i + 1];
      if (next == '$') {
        text += '$';
        ++i;
        continue;
      }
      if (next >= '0' && next <= '9') {
        std::size_t group = static_cast<std::size_t>(next - '0');
        // A capture that is missing or took no part expands to nothing. One digit is read, so
        // "$12" is capture 1 followed by "2".
        if (group < match.size() && match[group]) text += *match[group];
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(InstrumentModel model)
    : model_(std::move(model)), scanner_(model_.config.inputTerminator) {
  // The headers are compiled whether or not the instrument is on, so a later power-on needs only
  // powerOnReset.
  compileHeaders();
  if (model_.config.poweredOn) powerOnReset(0);
}

// --- headers --------------------------------------------------------------

SimulatedInstrument::Header SimulatedInstrument::compile(const std::string& written) {
  Header header;
  if (written.empty()) return header;
  header.notation = ScpiHeader::parse(written, nullptr);
  // Text that is not valid header notation is still usable, compared whole and in capitals.
  if (!header.notation) header.exact = upper(written);
  return header;
}

// The exact form compares without folding case, so `received` must already be in capitals, as
// execute makes it. A header compiled from empty text matches nothing.
bool SimulatedInstrument::Header::matches(const std::string& received) const {
  return notation ? notation->matches(received) : !exact.empty() && received == exact;
}

// Builds tables parallel to the model's lists: setters_[i] and getters_[i] belong to
// properties[i], and the others likewise. They hold as long as the model's lists keep their order
// and size.
void SimulatedInstrument::compileHeaders() {
  for (const Dialogue& dialogue : model_.dialogues) {
    DialogueHeader compiled;
    if (!dialogue.usesPattern) {
      // Splits at the first blank and keeps that blank in the rest: "VOLT 5" becomes header "VOLT"
      // and rest " 5".
      const std::size_t end = std::min(dialogue.message.find_first_of(" \t\r\n"), dialogue.message.size());
      compiled.header = compile(dialogue.message.substr(0, end));
      compiled.rest = upper(dialogue.message.substr(end));
      compiled.usable = compiled.header.notation.has_value();
    }
    // Each dialogue goes into exactly one index list, and d grows, so every list is in ascending
    // order. The merge in executeDialogue depends on both.
    const std::size_t d = dialogueHeaders_.size();
    if (dialogue.usesPattern) {
      dialogueIndex_.patterns.push_back(d);
    } else if (!compiled.usable) {
      dialogueIndex_.byText[upper(dialogue.message)].push_back(d);
    } else if (const std::optional<std::string> spelling = compiled.header.notation->onlySpelling()) {
      // A header with a single spelling can be found by its whole text. One like "MEASure?" has
      // several, so it is listed under its rest alone and its header is matched later.
      dialogueIndex_.bySpelling[*spelling + compiled.rest].push_back(d);
    } else {
      dialogueIndex_.byRest[compiled.rest].push_back(d);
    }
    dialogueHeaders_.push_back(std::move(compiled));
  }
  for (const Property& property : model_.properties) {
    setters_.push_back(compile(property.setter));
    getters_.push_back(compile(property.getter));
  }
  for (const Reading& reading : model_.readings) readingQueries_.push_back(compile(reading.query));
  for (const BlockResponse& block : model_.blocks) {
    blockQueries_.push_back(compile(block.query));
    blockUploads_.push_back(compile(block.uploadHeader));
  }
}

// Answers whether a unit with this header could be taken by anything dispatch tries. It works on
// notations alone and runs nothing on this instrument.
bool SimulatedInstrument::handlesHeader(const ScpiHeader& on) const {
  const auto reaches = [&on](const Header& header) {
    return header.notation ? on.overlaps(*header.notation) : !header.exact.empty() && on.matches(header.exact);
  };
  for (std::size_t d = 0; d < model_.dialogues.size(); ++d) {
    if (model_.dialogues[d].usesPattern) return true;  // a pattern may take any header
    if (reaches(dialogueHeaders_[d].header)) return true;
  }
  for (const std::vector<Header>* headers : {&setters_, &getters_, &readingQueries_, &blockQueries_, &blockUploads_})
    for (const Header& header : *headers)
      if (reaches(header)) return true;
  // The common commands, asked of their own dispatch, and the error queue.
  for (const std::string& spelled : on.spellings())
    if (isCommonHeader(spelled)) return true;
  return on.overlaps(errorQuery());
}

// Keeps plain pointers to the instruments of the bench, so these must stay alive and in place
// while readings are taken. When two names are equal ignoring case the later one is followed; a
// name that is not found leaves nullptr, and nextReading then counts the setting as 0.
void SimulatedInstrument::linkReadings(const std::vector<SimulatedInstrument*>& bench) {
  followed_.assign(model_.readings.size(), nullptr);
  for (std::size_t r = 0; r < model_.readings.size(); ++r) {
    if (model_.readings[r].kind != Reading::Kind::Follows) continue;
    for (const SimulatedInstrument* other : bench)
      if (upper(other->config().name) == upper(model_.readings[r].follows.instrument)) followed_[r] = other;
  }
}

// Property names compare ignoring case, and a property of another kind with the same name is
// passed over.
std::optional<double> SimulatedInstrument::numberSetting(const std::string& name) const {
  for (std::size_t i = 0; i < model_.properties.size(); ++i)
    if (upper(model_.properties[i].name) == upper(name) &&
        std::holds_alternative<NumberSetting>(model_.properties[i].setting))
      return propertyValues_[i].number;
  return std::nullopt;
}

// --- time ---------------------------------------------------------------

bool SimulatedInstrument::messageAvailable(SimTime at) const {
  return model_.config.poweredOn && !output_.empty() && outputReadyAt_ <= at;
}

void SimulatedInstrument::refreshStatus() { status_.update(messageAvailable(now_)); }

void SimulatedInstrument::advance(SimTime now) {
  // The clock does not run backwards: an earlier time is treated as the present.
  if (now < now_) now = now_;
  // A message held by *WAI goes on when the pending operations are done; it
  // may start new ones and wait again.
  while (held_ && operationsDoneAt() <= now) {
    // Stops at the moment the operations end, so the rest of the message runs at that time and not
    // at the later one asked for. With operations done at 500 and a call for 800, the message
    // resumes at 500 and the clock then goes on to 800.
    passTime(operationsDoneAt());
    resumeHeld();
  }
  passTime(now);
}

void SimulatedInstrument::passTime(SimTime now) {
  if (now < now_) now = now_;
  // The two events that come by themselves, in their order: a response
  // becoming ready (MAV) and pending operations completing (OPC).
  bool outputDue = !output_.empty() && outputReadyAt_ > now_ && outputReadyAt_ <= now;
  // There is no check against now_ here, since *OPC may be armed when the operations are already
  // over; the event is then due at once.
  bool operationDue = operationCompleteArmed_ && operationsDoneAt() <= now;
  // Output due at 100 and operations done at 300 are seen by the status model as two steps. If the
  // output comes later than the operations, the refresh at the end of this method reports it.
  if (outputDue && operationDue && outputReadyAt_ < operationsDoneAt()) {
    now_ = outputReadyAt_;
    refreshStatus();
  }
  if (operationDue) {
    now_ = std::max(now_, operationsDoneAt());
    status_.setEvent(event_bit::operationComplete);
    operationCompleteArmed_ = false;
    refreshStatus();
  }
  now_ = now;
  refreshStatus();
}

void SimulatedInstrument::startOperation(SimTime now, SimTime duration) {
  if (duration <= 0) return;
  // Operations run one after another: with busyUntil_ at 300, a start at 100 lasting 200 ends at
  // 500.
  busyUntil_ = std::max(busyUntil_, now) + duration;
}

// --- power and reset ----------------------------------------------------

void SimulatedInstrument::powerOnReset(SimTime now) {
  // The config flag is also the live power state that the bus methods test.
  model_.config.poweredOn = true;
  now_ = std::max(now_, now);
  scanner_.reset();
  output_.clear();
  dropHeldMessages();
  status_.powerOn();
  operationCompleteArmed_ = false;
  operationsHeldUntil_ = 0;
  serviceRequest_.reset();
  // Seeding again makes the random readings repeat after each power-on.
  random_.seed(model_.seed);
  // The records point into the position tables that are refilled below; a record kept past this
  // point could write an old position over a fresh one.
  taken_.clear();
  randomBeforeAnswer_.reset();
  parallelPoll_.reset();
  blockData_.clear();
  for (const BlockResponse& block : model_.blocks) blockData_.push_back(block.data);
  blockPositions_.assign(model_.blocks.size(), 0);
  dialoguePositions_.assign(model_.dialogues.size(), 0);
  pollPosition_ = 0;
  // Must come before the talk-only output is queued, because that output may take a reading from
  // the positions set up here.
  resetSettings();
  if (model_.config.talkOnly) queueTalkOnlyOutput(now_ + responseDelay());
  refreshStatus();
}

// Shared by *RST and power-on. Readings start their sequences again, but dialogue positions and
// uploaded blocks are left alone, so they survive *RST.
void SimulatedInstrument::resetSettings() {
  propertyValues_.assign(model_.properties.size(), PropertyValue{});
  for (std::size_t i = 0; i < model_.properties.size(); ++i) {
    const auto& setting = model_.properties[i].setting;
    PropertyValue& value = propertyValues_[i];
    if (const auto* number = std::get_if<NumberSetting>(&setting)) value.number = number->defaultValue;
    if (const auto* flag = std::get_if<BoolSetting>(&setting)) value.flag = flag->defaultValue;
    if (const auto* choice = std::get_if<ChoiceSetting>(&setting)) value.choice = choice->defaultValue;
  }
  readingPositions_.assign(model_.readings.size(), 0);
  // Drops the operations started so far, and with them the wait of an armed *OPC. A hold in
  // operationsHeldUntil_ is not touched here.
  busyUntil_ = now_;
  operationCompleteArmed_ = false;
}

void SimulatedInstrument::setPoweredOn(bool on) {
  // Setting the present state again changes nothing, so switching on twice does not reset the
  // instrument.
  if (on == model_.config.poweredOn) return;
  if (on) {
    powerOnReset(now_);
    return;
  }
  model_.config.poweredOn = false;
  scanner_.reset();
  output_.clear();
  taken_.clear();  // power-on starts every sequence again
  dropHeldMessages();
  status_.powerOff();
  operationCompleteArmed_ = false;
}

// --- the bus side ---------------------------------------------------------

void SimulatedInstrument::receive(const std::vector<std::uint8_t>& bytes, bool end, SimTime now) {
  if (!model_.config.poweredOn || model_.config.talkOnly) return;
  // Time moves first, so that a held message whose wait is over finishes before the new bytes are
  // looked at.
  advance(now);
  // An end without data bytes still closes a message begun by an earlier call.
  if (bytes.empty() && end && scanner_.endWithEoi()) finishMessage();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Blanks and terminators before any content make an empty message,
    // which instruments ignore (a second newline after "*IDN?\n" is common).
    if (!scanner_.started() && isBlankOrTerminator(bytes[i])) continue;
    // The first byte with content marks the new message, so blanks or a stray newline do not cost
    // the program its unread response.
    if (!scanner_.started()) discardUnreadResponse();
    bool ended = scanner_.feed(bytes[i]);
    // The end belongs to the last byte of the transfer. If that byte already closed the message as
    // terminator, the message is not ended twice.
    if (!ended && end && i + 1 == bytes.size()) ended = scanner_.endWithEoi();
    if (ended) finishMessage();
    if (!model_.config.poweredOn) return;  // a fault switched it off after that message
  }
}

bool SimulatedInstrument::isBlankOrTerminator(std::uint8_t byte) const {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' ||
         (model_.config.inputTerminator && byte == *model_.config.inputTerminator);
}

void SimulatedInstrument::finishMessage() {
  // Read before takeUnits, which starts the scanner on the next message.
  bool overflowed = scanner_.overflowed();
  std::vector<std::string> units = scanner_.takeUnits();
  std::size_t bytes = 0;
  // The extra byte per unit stands for its separator or terminator; resumeHeld subtracts the same
  // sum when the message leaves the queue.
  for (const std::string& unit : units) bytes += unit.size() + 1;
  // What waits behind a held message shares the input buffer with it.
  if (overflowed || (held_ && waitingBytes_ + bytes > MessageScanner::maxMessageBytes)) {
    status_.pushError(error_code::tooMuchData);
    refreshStatus();
  } else if (held_) {
    // Behind a held message new ones are queued as units and not run, which keeps the order in
    // which they arrived.
    waitingBytes_ += bytes;
    waitingMessages_.push_back(std::move(units));
  } else {
    processMessage(std::move(units), now_);
  }
}

// A new message while a response is unread: the response is lost.
void SimulatedInstrument::discardUnreadResponse() {
  if (output_.empty()) return;
  output_.clear();
  // The program did not get the response, so a sequence repeats the same answer when asked again.
  giveAnswersBack();
  status_.pushError(error_code::queryInterrupted);
  refreshStatus();
}

void SimulatedInstrument::resumeHeld() {
  RunningMessage message = std::move(*held_);
  // Emptied before the message runs: *OPC inside it calls advance, which would otherwise find the
  // message still held and resume it a second time.
  held_.reset();
  message.context.now = now_;
  // An answer from before the wait may already have a later ready time, which is kept.
  message.context.readyAt = std::max(message.context.readyAt, now_);
  runMessage(std::move(message));
  // Queued messages follow until one of them waits in turn, a fault switches the instrument off or
  // the queue is empty.
  while (!held_ && model_.config.poweredOn && !waitingMessages_.empty()) {
    std::vector<std::string> units = std::move(waitingMessages_.front());
    waitingMessages_.pop_front();
    for (const std::string& unit : units) waitingBytes_ -= unit.size() + 1;
    // A queued message interrupts the response of the one before it, just as one arriving on the
    // bus would.
    discardUnreadResponse();
    processMessage(std::move(units), now_);
  }
}

void SimulatedInstrument::dropHeldMessages() {
  held_.reset();
  waitingMessages_.clear();
  waitingBytes_ = 0;
}

const std::vector<std::uint8_t>& SimulatedInstrument::pendingOutput(SimTime now) {
  static const std::vector<std::uint8_t>* nothing = new std::vector<std::uint8_t>;  // outlives exit, as above
  advance(now);
  // What is returned is the live output buffer, so its content changes with consumeOutput and with
  // the next message. A listen-only instrument shows nothing.
  return messageAvailable(now_) && !model_.config.listenOnly ? output_ : *nothing;
}

void SimulatedInstrument::consumeOutput(std::size_t count) {
  // Readiness is judged at now_ without moving the clock, so the time must have been advanced
  // before, as pendingOutput does.
  if (!messageAvailable(now_)) return;
  if (count > 0) taken_.clear();  // some of it received: what it took stays taken
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(std::min(count, output_.size())));
  // A talk-only instrument prepares its next output as soon as the last one is fully read.
  if (output_.empty() && model_.config.talkOnly) queueTalkOnlyOutput(now_ + responseDelay());
  refreshStatus();
}

std::optional<SimTime> SimulatedInstrument::outputReadyAt() const {
  if (!model_.config.poweredOn || model_.config.listenOnly) return std::nullopt;
  // The time is given even when it lies in the future, so a caller can tell how long the response
  // will take.
  if (!output_.empty()) return outputReadyAt_;
  // A message held by *WAI may answer when it goes on.
  if (held_) return operationsDoneAt();
  return std::nullopt;
}

void SimulatedInstrument::readWithoutQuery(SimTime now) {
  if (!model_.config.poweredOn || model_.config.talkOnly) return;
  advance(now);
  // A response still on its way, or a held message that may yet answer, means the read is not
  // without a query.
  if (!output_.empty() || held_) return;
  status_.pushError(error_code::queryUnterminated);
  refreshStatus();
}

std::uint8_t SimulatedInstrument::serialPoll(SimTime now) {
  if (!model_.config.poweredOn) return 0;
  advance(now);
  const std::uint8_t status = status_.serialPoll(messageAvailable(now_));
  // A request made by a fault or by requestService is answered once, ahead of the recorded polls
  // and without using one of them up.
  if (serviceRequest_) {
    const std::uint8_t requested = static_cast<std::uint8_t>(*serviceRequest_ | status_bit::requestService);
    serviceRequest_.reset();
    return requested;
  }
  // Recorded polls answer as recorded; the status model still sees each poll.
  if (pollPosition_ < model_.statusBytes.size()) return model_.statusBytes[pollPosition_++];
  return status;
}

bool SimulatedInstrument::requestingService(SimTime now) {
  if (!model_.config.poweredOn) return false;
  advance(now);
  return status_.requestingService() || serviceRequest_.has_value();
}

std::optional<SimTime> SimulatedInstrument::serviceRequestAt() const {
  // With the summary already set there is no new rise to wait for, so no time is given.
  if (!model_.config.poweredOn || status_.masterSummary(messageAvailable(now_))) return std::nullopt;
  std::optional<SimTime> due;
  auto consider = [&due](SimTime at) { due = due ? std::min(*due, at) : at; };
  if (!output_.empty() && outputReadyAt_ > now_ && (status_.serviceEnable & status_bit::messageAvailable))
    consider(outputReadyAt_);
  // The completion reaches the status byte only through both masks: the event enable must pass it
  // into the summary, and the service enable must pass the summary on.
  if (operationCompleteArmed_ && operationsDoneAt() > now_ && (status_.eventEnable & event_bit::operationComplete) &&
      (status_.serviceEnable & status_bit::eventSummary))
    consider(operationsDoneAt());
  // What a held message does when it goes on may ask for service.
  if (held_) consider(operationsDoneAt());
  return due;
}

// Clears input, output and waiting messages, but keeps settings, running operations and the error
// queue. Answers that were not read go back to their sequences.
void SimulatedInstrument::deviceClear(SimTime now) {
  if (!model_.config.poweredOn) return;
  advance(now);
  scanner_.reset();
  output_.clear();
  giveAnswersBack();
  dropHeldMessages();  // *WAI ends with the input that waited behind it
  // The operations go on, but the *OPC that waited for them will not report their end.
  operationCompleteArmed_ = false;
  if (model_.config.talkOnly) queueTalkOnlyOutput(now_ + responseDelay());
  refreshStatus();
}

void SimulatedInstrument::trigger(SimTime now) {
  if (!model_.config.poweredOn) return;
  advance(now);
  startOperation(now_, model_.triggerDuration);
}

void SimulatedInstrument::configureParallelPoll(int line, bool sense) {
  // A negative line removes the configuration.
  if (line < 0) parallelPoll_.reset();
  else parallelPoll_ = std::make_pair(line, sense);
}

bool SimulatedInstrument::individualStatus(SimTime now) {
  if (!model_.config.poweredOn) return false;
  advance(now);
  return status_.individualStatus(messageAvailable(now_));
}

void SimulatedInstrument::queueTalkOnlyOutput(SimTime readyAt) {
  // Takes the first reading, or the identity when the model has none. No message is running here,
  // so takeAnswer records nothing and a sequence simply moves on with each output.
  std::string text = model_.readings.empty() ? model_.config.identity : nextReading(0);
  output_.assign(text.begin(), text.end());
  if (model_.config.responseTerminator) output_.push_back(*model_.config.responseTerminator);
  outputWithoutEoi_ = false;
  outputReadyAt_ = readyAt;
}

// --- messages -------------------------------------------------------------

void SimulatedInstrument::processMessage(std::vector<std::string> units, SimTime now) {
  RunningMessage message;
  message.units = std::move(units);
  message.context.now = now;
  message.context.readyAt = now;
  // Cleared here and not in runMessage, because a message resumed after *WAI must keep the record
  // of what it took before the wait.
  taken_.clear();
  randomBeforeAnswer_.reset();
  runMessage(std::move(message));
}

void SimulatedInstrument::runMessage(RunningMessage message) {
  MessageContext& context = message.context;
  takingAnswers_ = true;
  while (message.next < message.units.size()) {
    // The index moves on before the unit runs, so a message held by *WAI resumes with the unit
    // after it.
    execute(message.units[message.next++], context);
    if (context.waiting) {
      context.waiting = false;
      takingAnswers_ = false;
      // The whole context is kept with the message, so answers from before and after the wait are
      // joined into one response.
      held_ = std::move(message);
      return;
    }
  }
  takingAnswers_ = false;
  if (!context.answers.empty() && !model_.config.listenOnly) {
    std::string text;
    for (std::size_t i = 0; i < context.answers.size(); ++i) {
      if (i > 0) text += ';';
      text += context.answers[i];
    }
    sendAnswer(context, std::move(text));
  }
  // An answer that is withheld, or that a listen-only instrument cannot send, counts as not
  // received.
  if (context.faults.withheld || model_.config.listenOnly) giveAnswersBack();
  for (const auto& [code, text] : context.faults.errors) status_.pushError(code, text);
  if (context.faults.serviceRequest) serviceRequest_ = context.faults.serviceRequest;
  refreshStatus();
  // Comes last because switching off clears the output: a response queued just above is lost with
  // it.
  if (context.faults.powerOff) setPoweredOn(false);
}

// Must be called before the caller moves the position on, since it is the old value that is
// recorded.
void SimulatedInstrument::takeAnswer(std::size_t& position) {
  if (takingAnswers_) taken_.emplace_back(&position, position);
}

// An answer the program never received: the sequences it took from stand
// where they stood, so that asking again gives the same answer.
void SimulatedInstrument::giveAnswersBack() {
  // Goes backwards because one message may take from the same sequence twice. Positions recorded
  // as 0 and then 1 are restored as 1 and then 0, which leaves the first.
  for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) *it->first = it->second;
  taken_.clear();
  if (randomBeforeAnswer_) random_ = *randomBeforeAnswer_;
  randomBeforeAnswer_.reset();
}

// The answer of a message, as the faults of its units leave it.
void SimulatedInstrument::sendAnswer(const MessageContext& context, std::string text) {
  const UnitFaults& faults = context.faults;
  if (faults.withheld) return;
  // A replaced text still gets the terminator, while replaced bytes stand for the whole output,
  // terminator included.
  if (faults.response) text = *faults.response;
  output_.assign(text.begin(), text.end());
  if (model_.config.responseTerminator) output_.push_back(*model_.config.responseTerminator);
  if (faults.responseBytes) output_ = *faults.responseBytes;
  // Applied last, so the terminator counts: "1.23" and a newline cut to 3 bytes leaves "1.2".
  if (faults.truncate && output_.size() > *faults.truncate) output_.resize(*faults.truncate);
  outputWithoutEoi_ = faults.withoutEoi;
  // The answer waits for the slowest unit of its message, then for the instrument's own delay and
  // the delays of all faults.
  outputReadyAt_ = context.readyAt + responseDelay() + faults.delay;
}

void SimulatedInstrument::injectError(int code, const std::string& text) {
  if (!model_.config.poweredOn) return;
  status_.pushError(code, text);
  refreshStatus();
}

void SimulatedInstrument::requestService(std::uint8_t statusByte) {
  if (!model_.config.poweredOn) return;
  // Stays until a serial poll takes it; a second request before that replaces the first.
  serviceRequest_ = statusByte;
}

void SimulatedInstrument::execute(const std::string& unit, MessageContext& context) {
  std::size_t first = 0;
  while (first < unit.size() && isSpace(unit[first])) ++first;
  // An empty unit, as between two semicolons, is no error.
  if (first == unit.size()) return;
  std::size_t headerEnd = first;
  while (headerEnd < unit.size() && !isSpace(unit[headerEnd])) ++headerEnd;
  std::string header = upper(unit.substr(first, headerEnd - first));
  const bool fromRoot = header.size() > 1 && header[0] == ':';
  if (fromRoot) header.erase(0, 1);
  const bool common = !header.empty() && header[0] == '*';
  std::size_t parameterStart = headerEnd;
  while (parameterStart < unit.size() && isSpace(unit[parameterStart])) ++parameterStart;
  std::string parameter = unit.substr(parameterStart);
  // Blocks keep their bytes; anything else loses trailing blanks.
  if (parameter.empty() || parameter[0] != '#') parameter = trimmed(parameter);
  // After ';' a header without a leading ':' goes on from the last header's
  // path (VOLT:DC:RANG 100;RANG 1); one the path does not make known is
  // taken from the root, as a header alone.
  const std::string path = context.path;
  // Common commands and headers with a leading ':' do not continue a path. The path was copied
  // because the context's own is replaced before the unit is dispatched.
  const bool relative = !common && !fromRoot && !path.empty();
  const std::string relativeHeader = relative ? path + header : std::string();
  const std::string seen = relative && knowsHeader(relativeHeader) ? relativeHeader : header;
  if (watcher_ != nullptr) {
    UnitFaults faults = watcher_->unitReceived(*this, seen, context.now);
    // Applied before the unit runs, so that a wait or a timed answer in this same unit already
    // sees the hold.
    if (faults.holdOperationsUntil) holdOperations(*faults.holdOperationsUntil);
    mergeFaults(context.faults, std::move(faults));
  }
  // Keeps everything up to the last colon: "VOLT:DC:RANG" leaves "VOLT:DC:", and a header without
  // a colon leaves an empty path. A common command leaves the path as it was.
  if (!common) context.path = seen.substr(0, seen.rfind(':') + 1);
  if (context.indefinite && seen.back() == '?') {
    status_.pushError(error_code::queryAfterIndefinite);
    return;
  }

  const std::size_t answers = context.answers.size();
  const std::string text = trimmed(unit);
  // The unit is tried with the path first and then as written. The first try also reaches dialogue
  // patterns, which knowsHeader does not cover.
  const bool done = (relative && dispatch(path + text, relativeHeader, parameter, context)) ||
                    dispatch(text, header, parameter, context);
  if (!done) status_.pushError(error_code::undefinedHeader);
  // Arbitrary ASCII data ends a response: no query may follow it in the message.
  if (seen == "*IDN?" && context.answers.size() > answers) context.indefinite = true;
}

bool SimulatedInstrument::dispatch(const std::string& unit, const std::string& header, const std::string& parameter,
                                   MessageContext& context) {
  // The first handler to return true ends the search, even if it only reported an error. Dialogues
  // come first, so a bench can replace a common command or a property with its own answer.
  return executeDialogue(unit, context) || executeCommon(header, parameter, context) ||
         executeProperty(header, parameter, context) || executeReading(header, parameter, context) ||
         executeBlock(header, parameter, context);
}

// Whether a header is one of the instrument's, by its notation (a dialogue
// pattern's unit is not known before it is tried).
bool SimulatedInstrument::knowsHeader(const std::string& header) const {
  const auto any = [&header](const std::vector<Header>& headers) {
    return std::any_of(headers.begin(), headers.end(), [&header](const Header& h) { return h.matches(header); });
  };
  if (errorQuery().matches(header) || any(setters_) || any(getters_) || any(readingQueries_) || any(blockQueries_) ||
      any(blockUploads_))
    return true;
  return std::any_of(dialogueHeaders_.begin(), dialogueHeaders_.end(),
                     [&header](const DialogueHeader& d) { return d.usable && d.header.matches(header); });
}

bool SimulatedInstrument::executeDialogue(const std::string& unit, MessageContext& context) {
  if (model_.dialogues.empty()) return false;
  const std::string unitUpper = upper(unit);
  const std::size_t headerEnd = std::min(unitUpper.find_first_of(" \t\r\n"), unitUpper.size());
  const std::string header = unitUpper.substr(0, headerEnd);
  const std::string rest = unitUpper.substr(headerEnd);
  // The candidates, each list in the bench's order, merged: the first that matches answers.
  const auto listed = [](const auto& map, const std::string& key) -> const std::vector<std::size_t>* {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  };
  // The index holds spellings without a leading colon, so the colon is removed for the lookup.
  const std::string received = !header.empty() && header[0] == ':' ? header.substr(1) : header;
  const std::vector<std::size_t>* lists[] = {listed(dialogueIndex_.bySpelling, received + rest),
                                             listed(dialogueIndex_.byText, unitUpper),
                                             listed(dialogueIndex_.byRest, rest), &dialogueIndex_.patterns};
  std::size_t at[std::size(lists)] = {};
  for (;;) {
    // The number of dialogues stands for "none left". Each round takes the smallest index at the
    // head of the lists, so a pattern written as dialogue 0 is tried before an exact text written
    // as dialogue 2.
    std::size_t d = model_.dialogues.size();
    std::size_t from = 0;
    for (std::size_t l = 0; l < std::size(lists); ++l) {
      if (lists[l] && at[l] < lists[l]->size() && (*lists[l])[at[l]] < d) {
        d = (*lists[l])[at[l]];
        from = l;
      }
    }
    if (d == model_.dialogues.size()) break;
    ++at[from];
    const Dialogue& dialogue = model_.dialogues[d];
    const DialogueHeader& compiled = dialogueHeaders_[d];
    std::optional<DialoguePattern::Groups> match;
    bool matched;
    if (dialogue.usesPattern) {
      // Units longer than the pattern limit are not tried and so do not match.
      if (unit.size() <= kMaxPatternInput) match = dialogue.pattern.match(unit);
      matched = match.has_value();
    } else if (compiled.usable) {
      // A candidate found by its rest alone still has to match by header.
      matched = rest == compiled.rest && compiled.header.matches(header);
    } else {
      matched = unitUpper == upper(dialogue.message);
    }
    if (!matched) continue;
    // Started before the ready time is worked out, so that operationsDoneAt includes this
    // operation.
    startOperation(context.now, dialogue.duration);
    if (dialogue.hasResponse) {
      if (dialogue.duration > 0) context.readyAt = std::max(context.readyAt, operationsDoneAt());
      std::string response = dialogue.response;
      if (!dialogue.sequence.empty()) {
        std::size_t& position = dialoguePositions_.at(d);
        response = dialogue.sequence.at(position % dialogue.sequence.size());
        takeAnswer(position);
        position = (position + 1) % dialogue.sequence.size();
      }
      // The template is expanded for patterns only; in the response to an exact message a "$"
      // stays as written.
      context.answers.push_back(dialogue.usesPattern ? expandTemplate(response, *match) : response);
    }
    return true;
  }
  return false;
}

bool SimulatedInstrument::takenByCommonCommands(const std::string& header) {
  // Runs the header on a throwaway instrument with an empty model, so no instrument of the bench
  // is changed by asking.
  SimulatedInstrument probe{InstrumentModel{}};
  MessageContext context;
  return probe.executeCommon(upper(header), "", context);
}

bool SimulatedInstrument::answersCommonHeader(const std::string& header) {
  SimulatedInstrument probe{InstrumentModel{}};
  MessageContext context;
  if (!probe.executeCommon(upper(header), "", context)) return false;
  const std::string undefined = std::to_string(error_code::undefinedHeader) + ",";
  // executeCommon also takes unknown headers that begin with '*', reporting them as undefined.
  // Another error, such as a missing parameter for *ESE, still shows that the header exists.
  return probe.status_.popErrorText().rfind(undefined, 0) != 0;
}

// Returns true when the header was taken, including when the parameter was refused and an error
// pushed; false lets dispatch try the next handler.
bool SimulatedInstrument::executeCommon(const std::string& header, const std::string& parameter,
                                        MessageContext& context) {
  auto noParameter = [&]() {
    if (parameter.empty()) return true;
    status_.pushError(error_code::parameterNotAllowed);
    return false;
  };
  // A register value, rounded; the enable masks take 0 .. 255.
  auto maskParameter = [&](int max = 255, int min = 0) -> std::optional<int> {
    if (parameter.empty()) {
      status_.pushError(error_code::missingParameter);
      return std::nullopt;
    }
    std::optional<double> value = parseDecimal(parameter);
    if (!value) {
      status_.pushError(error_code::dataTypeError);
      return std::nullopt;
    }
    double rounded = std::round(*value);
    // The range is checked after rounding: 255.4 is accepted as 255, while 255.5 becomes 256 and
    // is refused.
    if (rounded < min || rounded > max) {
      status_.pushError(error_code::dataOutOfRange);
      return std::nullopt;
    }
    return static_cast<int>(rounded);
  };
  auto answer = [&](std::string text) { context.answers.push_back(std::move(text)); };
  // The answers of this message's earlier queries wait in the output queue already.
  const bool queued = messageAvailable(now_) || !context.answers.empty();

  if (header == "*IDN?") {
    if (noParameter()) answer(model_.config.identity);
  } else if (header == "*RST") {
    if (noParameter()) resetSettings();
  } else if (header == "*CLS") {
    if (noParameter()) {
      status_.clear();
      operationCompleteArmed_ = false;
    }
  } else if (header == "*ESE") {
    if (auto mask = maskParameter()) status_.eventEnable = static_cast<std::uint8_t>(*mask);
  } else if (header == "*ESE?") {
    if (noParameter()) answer(std::to_string(status_.eventEnable));
  } else if (header == "*ESR?") {
    if (noParameter()) answer(std::to_string(status_.takeEventStatus()));
  } else if (header == "*SRE") {
    // The request service bit is masked out, since it cannot enable itself.
    if (auto mask = maskParameter())
      status_.serviceEnable = static_cast<std::uint8_t>(*mask & ~status_bit::requestService);
  } else if (header == "*SRE?") {
    if (noParameter()) answer(std::to_string(status_.serviceEnable));
  } else if (header == "*STB?") {
    if (noParameter()) answer(std::to_string(status_.statusByte(queued)));
  } else if (header == "*OPC") {
    if (noParameter()) {
      // Armed first and then advanced to the present: with nothing pending, the event is set at
      // once.
      operationCompleteArmed_ = true;
      advance(context.now);
    }
  } else if (header == "*OPC?") {
    if (noParameter()) {
      // Delays only the answer. The units after it run without waiting, unlike those after *WAI.
      context.readyAt = std::max(context.readyAt, operationsDoneAt());
      answer("1");
    }
  } else if (header == "*TRG") {
    if (noParameter()) startOperation(context.now, model_.triggerDuration);
  } else if (header == "*TST?") {
    if (noParameter()) answer(std::to_string(model_.selfTestResult));
  } else if (header == "*WAI") {
    // What follows runs when the pending operations are done.
    if (noParameter()) context.waiting = operationsDoneAt() > context.now;
  } else if (header == "*IST?") {
    if (noParameter()) answer(status_.individualStatus(queued) ? "1" : "0");
  } else if (header == "*PRE") {
    if (auto mask = maskParameter(0xFFFF)) status_.parallelPollEnable = static_cast<std::uint16_t>(*mask);
  } else if (header == "*PRE?") {
    if (noParameter()) answer(std::to_string(status_.parallelPollEnable));
  } else if (header == "*PSC") {
    if (auto flag = maskParameter(32767, -32767)) status_.powerOnClear = *flag != 0;
  } else if (header == "*PSC?") {
    if (noParameter()) answer(status_.powerOnClear ? "1" : "0");
  } else if (errorQuery().matches(header)) {
    if (noParameter()) answer(status_.popErrorText());
  } else if (!header.empty() && header[0] == '*') {
    // Taken here with an error, so execute does not report the same unit a second time.
    status_.pushError(error_code::undefinedHeader);
  } else {
    return false;
  }
  return true;
}

bool SimulatedInstrument::executeProperty(const std::string& header, const std::string& parameter,
                                          MessageContext& context) {
  for (std::size_t i = 0; i < model_.properties.size(); ++i) {
    // The first property whose getter or setter matches takes the header, so the bench's order
    // decides when two of them overlap.
    if (getters_[i].matches(header)) {
      if (!parameter.empty()) status_.pushError(error_code::parameterNotAllowed);
      else context.answers.push_back(propertyText(i));
      return true;
    }
    if (setters_[i].matches(header)) {
      setProperty(i, parameter);
      return true;
    }
  }
  return false;
}

// Each failing path pushes one error and leaves the old value in place.
void SimulatedInstrument::setProperty(std::size_t index, const std::string& parameter) {
  if (parameter.empty()) {
    status_.pushError(error_code::missingParameter);
    return;
  }
  const Property& property = model_.properties[index];
  PropertyValue& value = propertyValues_[index];
  std::string word = upper(parameter);
  if (const auto* number = std::get_if<NumberSetting>(&property.setting)) {
    std::optional<double> given;
    if (word == "MIN" || word == "MINIMUM") given = number->min;
    else if (word == "MAX" || word == "MAXIMUM") given = number->max;
    else if (word == "DEF" || word == "DEFAULT") given = number->defaultValue;
    else if (const auto parsed = parseSuffixedDecimal(parameter); !parsed) {
      status_.pushError(error_code::dataTypeError);
      return;
    } else if (parsed->suffix.empty()) {
      given = parsed->value;
    } else if (number->unit.empty()) {
      status_.pushError(error_code::suffixNotAllowed);
      return;
    } else if (!(given = scaleBySuffix(parsed->value, parsed->suffix, number->unit))) {
      status_.pushError(error_code::invalidSuffix);
      return;
    }
    // Reached without a value when MIN or MAX is asked of a setting that has no such limit.
    if (!given) {
      status_.pushError(error_code::illegalParameterValue);
      return;
    }
    // Both limits are themselves allowed. The value is compared after scaling, so 1500mV is
    // checked as 1.5.
    if ((number->min && *given < *number->min) || (number->max && *given > *number->max)) {
      status_.pushError(error_code::dataOutOfRange);
      return;
    }
    value.number = *given;
  } else if (std::get_if<BoolSetting>(&property.setting)) {
    // A number counts rounded: 0.4 is OFF, 0.5 and -2 are ON.
    const std::optional<double> numeric = parseDecimal(parameter);
    if (word == "ON" || word == "OFF") value.flag = word == "ON";
    else if (numeric) value.flag = std::round(*numeric) != 0;
    else status_.pushError(error_code::illegalParameterValue);
  } else if (const auto* choice = std::get_if<ChoiceSetting>(&property.setting)) {
    // A word may come bare (FUNC VOLT:DC) or as string data (FUNC "VOLT:DC"),
    // as manuals write it.
    const std::string given = unquotedWord(word);
    for (const std::string& option : choice->choices) {
      if (upper(option) == given) {
        // Stores the option as the bench writes it, so the query answers with that spelling
        // whatever case was sent.
        value.choice = option;
        return;
      }
    }
    status_.pushError(error_code::illegalParameterValue);
  }
}

std::string SimulatedInstrument::propertyText(std::size_t index) const {
  const Property& property = model_.properties[index];
  const PropertyValue& value = propertyValues_[index];
  if (const auto* number = std::get_if<NumberSetting>(&property.setting))
    return formatNumber(number->format, value.number);
  if (std::get_if<BoolSetting>(&property.setting)) return value.flag ? "1" : "0";
  return value.choice;
}

bool SimulatedInstrument::executeReading(const std::string& header, const std::string& parameter,
                                         MessageContext& context) {
  for (std::size_t i = 0; i < model_.readings.size(); ++i) {
    const Reading& reading = model_.readings[i];
    if (!readingQueries_[i].matches(header)) continue;
    if (!parameter.empty()) {
      status_.pushError(error_code::parameterNotAllowed);
      return true;
    }
    startOperation(context.now, reading.duration);
    // With earlier operations until 1500, a reading of duration 200 started at 1000 is ready at
    // 1700.
    if (reading.duration > 0) context.readyAt = std::max(context.readyAt, operationsDoneAt());
    context.answers.push_back(nextReading(i));
    return true;
  }
  return false;
}

std::string SimulatedInstrument::nextReading(std::size_t index) {
  const Reading& reading = model_.readings[index];
  double value = 0;
  switch (reading.kind) {
    case Reading::Kind::Fixed: value = reading.values.at(0); break;
    case Reading::Kind::Sequence: {
      std::size_t& position = readingPositions_.at(index);
      value = reading.values.at(position % reading.values.size());
      takeAnswer(position);
      position = (position + 1) % reading.values.size();
      break;
    }
    case Reading::Kind::Random:
      // The generator is saved once per message, before its first draw, so that giving answers
      // back undoes all the draws together.
      if (takingAnswers_ && !randomBeforeAnswer_) randomBeforeAnswer_ = random_;
      value = std::uniform_real_distribution<double>(reading.values.at(0), reading.values.at(1))(random_);
      break;
    case Reading::Kind::Follows: {
      const ReadingLink& link = reading.follows;
      // The table is empty until linkReadings has run; a reading that is not linked uses 0 as its
      // setting and so gives the offset.
      const SimulatedInstrument* followed = index < followed_.size() ? followed_[index] : nullptr;
      const std::optional<double> setting = followed ? followed->numberSetting(link.property) : std::nullopt;
      // A gain of 2, a setting of 1.5 and an offset of 0.1 give 3.1 before noise.
      value = link.gain * setting.value_or(0) + link.offset;
      if (link.noise > 0) {
        if (takingAnswers_ && !randomBeforeAnswer_) randomBeforeAnswer_ = random_;
        value += std::uniform_real_distribution<double>(-link.noise, link.noise)(random_);
      }
      // The limits come after the noise, so the noise cannot carry a value past them.
      if (link.min) value = std::max(value, *link.min);
      if (link.max) value = std::min(value, *link.max);
      break;
    }
  }
  return formatNumber(reading.format, value);
}

bool SimulatedInstrument::executeBlock(const std::string& header, const std::string& parameter,
                                       MessageContext& context) {
  for (std::size_t i = 0; i < model_.blocks.size(); ++i) {
    const BlockResponse& block = model_.blocks[i];
    if (blockQueries_[i].matches(header)) {
      if (!parameter.empty()) {
        status_.pushError(error_code::parameterNotAllowed);
        return true;
      }
      startOperation(context.now, block.duration);
      if (block.duration > 0) context.readyAt = std::max(context.readyAt, operationsDoneAt());
      std::size_t& position = blockPositions_.at(i);
      // A position equal to the length of the sequence means that single data is to be answered.
      // This is so from the start when there is no sequence, and after an upload otherwise.
      if (position < block.sequence.size()) {
        context.answers.push_back(encodeBlock(block.sequence[position]));
        takeAnswer(position);
        position = (position + 1) % block.sequence.size();
      } else {
        context.answers.push_back(encodeBlock(blockData_.at(i)));
      }
      return true;
    }
    if (blockUploads_[i].matches(header)) {
      if (parameter.empty()) {
        status_.pushError(error_code::missingParameter);
      } else if (auto data = decodeBlock(parameter)) {
        // Replaced only when the block decodes, so a malformed upload leaves the earlier data and
        // the sequence as they were.
        blockData_.at(i) = std::move(*data);
        // Moves past the end of the sequence, so queries answer with the uploaded data until the
        // next power-on.
        blockPositions_.at(i) = block.sequence.size();
      } else {
        status_.pushError(error_code::blockDataError);
      }
      return true;
    }
  }
  return false;
}

}  // namespace orvane::sim
