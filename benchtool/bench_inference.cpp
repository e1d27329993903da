/*
 * Pairs responses with the messages before them and reduces the session to facts per instrument. A
 * message leaves its queries pending; the next response takes them and files each answer under its
 * query, while a further message or the end of the session closes them unanswered. Commands and
 * triggers are stamped from one counter shared by all instruments, so a later slow *OPC? answer or
 * service request can be charged to the operation started last. Calls must come in recorded order,
 * with finish() last, because it settles what is still pending and moves the facts out.
 */
#include "benchtool/bench_inference.h"

#include <algorithm>
#include <cctype>

#include "simdriver/bench/message_scanner.h"
#include "simdriver/bench/scpi_header.h"

namespace orvane::benchtool {
namespace {

// An *OPC? answered this late (wall-clock) waited for an operation; sooner is the bus alone.
constexpr std::int64_t kOperationMicros = 1000;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool printableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Takes the unit up to its first blank, in capitals and without one leading colon: ":volt? max"
// gives "VOLT?". The length test leaves a bare ":" as it is.
std::string headerOf(const std::string& unit) {
  std::string header = unit.substr(0, unit.find_first_of(" \t\r\n"));
  if (header.size() > 1 && header[0] == ':') header.erase(0, 1);
  return upper(header);
}

bool isQuery(const std::string& unit) {
  const std::string header = headerOf(unit);
  return !header.empty() && header.back() == '?';
}

bool isCommon(const std::string& unit) { return !unit.empty() && unit[0] == '*'; }

// Why a bench cannot hold the unit as a dialogue's message; "" when it can.
std::string unholdable(const std::string& unit) {
  if (!printableAscii(unit)) return "a bench's message holds printable ASCII only";
  std::string problem;
  if (!sim::ScpiHeader::parse(unit.substr(0, unit.find_first_of(" \t\r\n")), &problem)) return "its header " + problem;
  return "";
}

// A few bytes as a reader sees them: printable ASCII, the rest as \xNN.
std::string shown(const std::string& bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out + (bytes.size() > 40 ? "\"..." : "\"");
}

// The units of a message as the instrument splits them, blanks around them dropped.
std::optional<std::vector<std::string>> unitsOf(const std::string& message) {
  std::optional<std::vector<std::string>> units = sim::scanUnits(message);
  if (!units) return units;
  std::vector<std::string> kept;
  for (const std::string& unit : *units)
    if (std::string t = trim(unit); !t.empty()) kept.push_back(std::move(t));
  return kept;
}

}  // namespace

std::string addressText(const DeviceAddress& a) {
  std::string text = "gpib" + std::to_string(a.board) + " pad " + std::to_string(a.pad);
  if (a.sad != 0) text += " sad " + std::to_string(a.sad);
  return text;
}

// Only neighbours are joined, so the order of the answers survives: A, A, B, A becomes A twice, B
// once, A once.
void addRun(std::vector<AnswerRun>& runs, const std::string& bytes) {
  if (!runs.empty() && runs.back().bytes == bytes) ++runs.back().count;
  else runs.push_back({bytes, 1});
}

// Creates the entry on first use, so naming an address is enough to bring it before finish();
// present() relies on this alone.
BenchInference::State& BenchInference::at(const DeviceAddress& address) {
  State& state = instruments_[address];
  state.facts.address = address;
  return state;
}

// The key is the whole unit in capitals, so "VOLT? max" and "VOLT? MAX" share one entry and the
// first spelling stays. The index stores a position because push_back may move the elements; for
// the same reason the returned reference must not be kept across another call.
InferredQuery& BenchInference::query(State& state, const std::string& unit) {
  const auto [found, added] = state.queryIndex.try_emplace(upper(unit), state.facts.queries.size());
  if (added) state.facts.queries.push_back({unit, {}});
  return state.facts.queries[found->second];
}

// The '#' in front of an upload's key keeps it apart from a plain command with the same text. A
// repeated command adds no second entry, but it does become the operation started last, replacing
// an earlier start that no wait has claimed.
InferredCommand& BenchInference::command(State& state, const std::string& unit, bool upload) {
  std::string key = upper(unit);
  if (upload) key.insert(key.begin(), '#');
  const auto [found, added] = state.commandIndex.try_emplace(std::move(key), state.facts.commands.size());
  if (added) state.facts.commands.push_back({unit, upload, 0});
  state.started = {++order_, found->second};
  return state.facts.commands[found->second];
}

// Queries that were never read still get an entry, with no runs. Common and unholdable ones are
// passed over, by the same test that response() applies.
void BenchInference::closePending(State& state) {
  if (!state.pending.open) return;
  for (const std::string& q : state.pending.queries)
    if (!isCommon(q) && unholdable(q).empty()) query(state, q);
  state.pending = Pending{};
}

// Counts each omission but keeps only the first kLeftOutShown texts: after 25 omissions the list
// holds 20 and the count says 25.
void BenchInference::leaveOut(const DeviceAddress& address, std::size_t line, const std::string& what) {
  InferredInstrument& facts = at(address).facts;
  ++facts.leftOutCount;
  if (facts.leftOut.size() < kLeftOutShown) facts.leftOut.push_back("line " + std::to_string(line) + ": " + what);
}

void BenchInference::message(const DeviceAddress& address, const std::string& bytes, std::size_t line) {
  State& state = at(address);
  // The earlier message must be closed before new queries are added, or its unread queries would
  // be matched with the next response.
  closePending(state);
  ++state.facts.messages;
  const std::optional<std::vector<std::string>> units = unitsOf(bytes);
  if (!units) {
    leaveOut(address, line, "a message of " + std::to_string(bytes.size()) + " bytes, more than an instrument takes");
    return;
  }
  for (const std::string& raw : *units) {
    // Headers are written in capitals: lower case means the optional part of a long form.
    const auto headerEnd = raw.find_first_of(" \t\r\n");
    // Only the header changes case, so "disp:text 'Ab'" becomes "DISP:TEXT 'Ab'".
    const std::string unit =
        upper(raw.substr(0, headerEnd)) + (headerEnd == std::string::npos ? "" : raw.substr(headerEnd));
    const std::string why = isCommon(unit) ? "" : unholdable(unit);
    if (isQuery(unit)) {
      // Its answer is read all the same; a query the bench cannot hold answers nothing.
      state.pending.queries.push_back(unit);
      if (!why.empty()) leaveOut(address, line, "the query " + shown(unit) + ": " + why);
    } else if (isCommon(unit)) {
      // The simulator's IEEE 488.2 status model runs the common commands; *TRG triggers.
      if (headerOf(unit) == "*TRG") state.started = {++order_, std::nullopt};
    } else if (why.empty()) {
      command(state, unit, false);
    } else if (const std::string header = headerOf(unit);
               unit.find('#') != std::string::npos && unholdable(header).empty()) {
      // Reached only when the whole unit cannot be held, as with binary data after the '#'. The
      // header alone is kept, so uploads of different data under one header share an entry. A
      // printable parameter such as "#H1F" under a valid header was already taken by the branch
      // above.
      command(state, header, true);
    } else {
      leaveOut(address, line, "the message unit " + shown(unit) + ": " + why);
    }
  }
  state.pending.line = line;
  state.pending.open = true;
}

void BenchInference::response(const DeviceAddress& address, const std::string& bytes, ResponseEnd end,
                              std::int64_t tookMicros, std::size_t line) {
  State& state = at(address);
  ++state.facts.responses;
  if (!bytes.empty()) {
    const auto last = static_cast<std::uint8_t>(bytes.back());
    // The flag is never reset: one response with another last byte rules out a common terminator
    // for the whole session. Empty responses do not count.
    if (state.lastByte && *state.lastByte != last) state.lastByteDiffers = true;
    state.lastByte = last;
  }
  if (end.atEos) {
    ++state.endedAtEos;
    state.eosByte = end.eosByte;
  } else if (end.eoi) {
    state.facts.eoiSeen = true;
  }
  // Copied and cleared before the early returns, so a message is paired with one response at most;
  // a second response in a row is left out.
  const Pending pending = state.pending;
  state.pending = Pending{};
  if (!pending.open || pending.queries.empty()) {
    leaveOut(
        address, line,
        "the response " + shown(bytes) + " came after " + (pending.open ? "a message without a query" : "no message"));
    return;
  }
  // A response's last byte is the terminator; the parts before it hold none.
  std::string answer = bytes;
  std::vector<std::string> parts{answer};
  if (pending.queries.size() > 1) {
    // For two queries answered with "1;2\n", the newline comes off before the split and goes back
    // on the last part below, which then looks like an answer read alone.
    if (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    std::optional<std::vector<std::string>> split = sim::scanUnits(answer);
    // With a different number of parts an answer could land under the wrong query, so the whole
    // response is dropped.
    if (!split || split->size() != pending.queries.size()) {
      leaveOut(address, line,
               "the answers of " + std::to_string(pending.queries.size()) +
                   " queries in one message could not be told apart in " + shown(answer));
      return;
    }
    parts = std::move(*split);
    parts.back() += bytes.substr(answer.size());
  }
  for (std::size_t i = 0; i < pending.queries.size(); ++i) {
    const std::string& q = pending.queries[i];
    const std::string header = headerOf(q);
    if (header == "*IDN?") {
      // The first identity stays; later answers to *IDN? are ignored.
      if (!state.facts.identity) state.facts.identity = parts[i];
    } else if (header == "*OPC?") {
      // message() stamped the operation before this answer came, so for "INIT;*OPC?" answered
      // after 250000 microseconds INIT gets that duration. An answer after 999 is ignored.
      if (tookMicros >= kOperationMicros) operationTook(state, tookMicros);
    } else if (!isCommon(q) && unholdable(q).empty()) {
      addRun(query(state, q).runs, parts[i]);
    }
  }
}

void BenchInference::unknownMessage(const DeviceAddress& address) {
  State& state = at(address);
  closePending(state);
  state.pending.open = true;  // a response to it is read, and not taken
}

void BenchInference::poll(const DeviceAddress& address, int statusByte) {
  InferredInstrument& facts = at(address).facts;
  ++facts.pollCount;
  // Each poll is stored as a string of exactly one byte, which the bench writer reads back as
  // bytes[0].
  addRun(facts.polls, std::string(1, static_cast<char>(statusByte & 0xFF)));
}

void BenchInference::present(const DeviceAddress& address) { at(address); }

void BenchInference::trigger(const DeviceAddress& address) { at(address).started = {++order_, std::nullopt}; }

void BenchInference::named(const DeviceAddress& address, const std::string& name, std::size_t line) {
  InferredInstrument& facts = at(address).facts;
  if (facts.findName.empty()) {
    facts.findName = name;
  } else if (upper(facts.findName) != upper(name)) {
    leaveOut(address, line,
             "ibfind opened it as " + shown(name) + " too; a simulated instrument has one name, \"" + facts.findName +
                 "\", so ibfind of the other fails in the replay");
  }
}

void BenchInference::operationTook(State& state, std::int64_t micros) {
  // order_ is incremented before use, so a real start has 1 or more and 0 is free to mean none.
  if (state.started.order == 0) return;
  std::int64_t& duration = state.started.command ? state.facts.commands[*state.started.command].durationMicros
                                                 : state.facts.triggerDurationMicros;
  // The longest wait wins when a command runs several times: 2000 and then 1500 leaves 2000.
  // Clearing the start keeps a second wait from being charged to the same operation.
  duration = std::max(duration, micros);
  state.started = OperationStart{};
}

void BenchInference::serviceWait(const DeviceAddress& address, std::int64_t tookMicros) {
  operationTook(at(address), tookMicros);
}

void BenchInference::boardServiceWait(int board, std::int64_t tookMicros) {
  // A board's wait names no instrument, so the highest stamp among the unclaimed starts on that
  // board decides. Without such a start the wait is dropped.
  State* latest = nullptr;
  for (auto& [address, state] : instruments_)
    if (address.board == board && state.started.order != 0 && (!latest || state.started.order > latest->started.order))
      latest = &state;
  if (latest) operationTook(*latest, tookMicros);
}

std::vector<InferredInstrument> BenchInference::finish(std::vector<std::string>& leftOut) {
  std::vector<InferredInstrument> out;
  for (auto& [address, state] : instruments_) {
    closePending(state);
    const bool holdable = address.board >= 0 && address.board <= 3 && address.pad >= 1 && address.pad <= 30 &&
                          (address.sad == 0 || (address.sad >= 0x60 && address.sad <= 0x7E));
    if (!holdable) {
      leftOut.push_back("the instrument at " + addressText(address) +
                        ": a bench holds boards gpib0 .. gpib3, primary addresses 1 .. 30 and secondary 96 .. 126");
      continue;
    }
    InferredInstrument& facts = state.facts;
    // Responses that all end in '0' share a last byte too, so only a newline or carriage return is
    // accepted as the terminator.
    if (state.lastByte && !state.lastByteDiffers && (*state.lastByte == '\n' || *state.lastByte == '\r'))
      facts.terminator = state.lastByte;
    facts.allEndedAtEos =
        !facts.eoiSeen && state.endedAtEos > 0 && facts.terminator && state.eosByte == facts.terminator;
    out.push_back(std::move(facts));
  }
  return out;
}

}  // namespace orvane::benchtool
