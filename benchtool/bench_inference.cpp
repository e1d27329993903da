#include "benchtool/bench_inference.h"

#include <algorithm>
#include <cctype>

#include "simdriver/bench/message_scanner.h"
#include "simdriver/bench/common_commands.h"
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
std::vector<std::string> unitsOf(const std::vector<std::string>& units) {
  std::vector<std::string> kept;
  for (const std::string& unit : units)
    if (std::string t = trim(unit); !t.empty()) kept.push_back(std::move(t));
  return kept;
}

// Common commands and queries the simulator's IEEE 488.2 status model runs with state of its
// own; any other common header a bench holds as a dialogue, with the answers recorded.
// *IDN? and *TST? are a bench's own settings (identity, self_test_result).
bool statusModelRuns(const std::string& header) {
  return header != "*IDN?" && header != "*TST?" && sim::isCommonHeader(header);
}

const sim::ScpiHeader& errorQueue() { return sim::errorQueueHeader(); }

// A time in the middle half of the gap between `low` and `high`, as round as it can be: where
// in the gap it falls the recording cannot tell, and the replay's clock may run a little apart.
std::int64_t roundedBetween(std::int64_t low, std::int64_t high) {
  if (high <= low + 1) return std::max<std::int64_t>(high, 1);
  const std::int64_t middle = low + (high - low) / 2, margin = (high - low) / 4;
  for (std::int64_t unit = 1000000000; unit > 1; unit /= 10) {
    const std::int64_t rounded = (middle + unit / 2) / unit * unit;
    if (rounded >= middle - margin && rounded <= middle + margin) return rounded;
  }
  return middle;
}

void leaveOutFacts(InferredInstrument& facts, const std::string& what) {
  ++facts.leftOutCount;
  if (facts.leftOut.size() < kLeftOutShown) facts.leftOut.push_back(what);
}

}  // namespace

std::string addressText(const DeviceAddress& a) {
  std::string text = "gpib" + std::to_string(a.board) + " pad " + std::to_string(a.pad);
  if (a.sad != 0) text += " sad " + std::to_string(a.sad);
  return text;
}

std::optional<std::string> blockData(const std::string& answer) {
  if (answer.size() < 3 || answer[0] != '#' || answer[1] < '1' || answer[1] > '9') return std::nullopt;
  const auto digits = static_cast<std::size_t>(answer[1] - '0');
  if (answer.size() < 2 + digits) return std::nullopt;
  const std::string length = answer.substr(2, digits);
  if (length.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::size_t count = std::stoul(length);
  if (std::to_string(count) != length || answer.size() != 2 + digits + count) return std::nullopt;
  return answer.substr(2 + digits);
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

InferredQuery& BenchInference::query(State& state, const std::string& unit) {
  const auto [found, added] = state.queryIndex.try_emplace(upper(unit), state.facts.queries.size());
  if (added) state.facts.queries.push_back({unit, {}, false, {}});
  return state.facts.queries[found->second];
}

std::size_t BenchInference::command(State& state, const std::string& unit, bool upload, std::size_t size) {
  std::string key = upper(unit);
  if (upload) key.insert(key.begin(), '#');
  const auto [found, added] = state.commandIndex.try_emplace(std::move(key), state.facts.commands.size());
  if (added) state.facts.commands.push_back({unit, upload, 0, 0, {}});
  InferredCommand& command = state.facts.commands[found->second];
  command.longest = std::max(command.longest, size);
  state.started = {++order_, found->second};
  return found->second;
}

void BenchInference::leaveOut(const DeviceAddress& address, std::size_t line, const std::string& what) {
  leaveOutFacts(at(address).facts, "line " + std::to_string(line) + ": " + what);
}

Asked BenchInference::message(const DeviceAddress& address, const std::vector<std::string>& rawUnits, bool overflowed,
                              std::size_t line) {
  State& state = at(address);
  ++state.facts.messages;
  Asked asked{true, true, {}};
  if (overflowed) {
    state.lastOn.clear();
    leaveOut(address, line,
             "a message of more than " + std::to_string(sim::MessageScanner::maxMessageBytes) +
                 " bytes, more than an instrument takes");
    asked.known = false;
    return asked;
  }
  if (state.off) {
    // It listens again: it came back between the last write that found no listener and this one.
    Outage& outage = state.outages.back();
    outage.lasts = roundedBetween(outage.lastSilentAt - outage.offAt, now_ - outage.offAt);
    outage.backLine = line;
    state.off = false;
  }
  state.lastOn.clear();
  state.lastMessageAt = now_;
  state.lastMessageOrder = ++order_;
  state.passedLine = 0;
  for (const std::string& raw : unitsOf(rawUnits)) {
    // The simulator counts every unit the instrument takes for the faults' `on`.
    const std::string taken = headerOf(raw);
    ++state.unitsTaken[taken];
    if (sim::ScpiHeader::parse(taken, nullptr)) state.lastOn = taken;
  }
  if (!state.lastOn.empty()) state.lastOnMatch = matchesOf(state, state.lastOn);
  for (const std::string& raw : unitsOf(rawUnits)) {
    // Headers are written in capitals: lower case means the optional part of a long form.
    const auto headerEnd = raw.find_first_of(" \t\r\n");
    const std::string unit =
        upper(raw.substr(0, headerEnd)) + (headerEnd == std::string::npos ? "" : raw.substr(headerEnd));
    const std::string why = isCommon(unit) ? "" : unholdable(unit);
    if (isQuery(unit)) {
      // Its answer is read all the same; a query the bench cannot hold answers nothing.
      asked.queries.push_back(unit);
      if (!why.empty()) leaveOut(address, line, "the query " + shown(unit) + ": " + why);
    } else if (isCommon(unit) && statusModelRuns(headerOf(unit))) {
      // The simulator's IEEE 488.2 status model runs these; *TRG triggers.
      if (headerOf(unit) == "*TRG") state.started = {++order_, std::nullopt};
    } else if (why.empty() && printableAscii(unit)) {
      state.unchecked.insert(command(state, unit, false, unit.size()));
    } else if (const std::string header = headerOf(unit);
               unit.find('#') != std::string::npos && unholdable(header).empty()) {
      const std::size_t index = command(state, header, true, unit.size());
      const std::string block = unit.substr(unit.find('#'));
      if (std::optional<std::string> data = blockData(block)) state.facts.commands[index].lastBlock = *data;
      state.unchecked.insert(index);
    } else {
      leaveOut(address, line, "the message unit " + shown(unit) + ": " + (why.empty() ? unholdable(unit) : why));
    }
  }
  return asked;
}

int BenchInference::matchesOf(const State& state, const std::string& header) const {
  const std::optional<sim::ScpiHeader> on = sim::ScpiHeader::parse(header, nullptr);
  int matches = 0;
  if (on)
    for (const auto& [taken, count] : state.unitsTaken)
      if (on->matches(taken)) matches += count;
  return matches;
}

void BenchInference::unanswered(const DeviceAddress& address, const Asked& asked, bool timedOut, std::size_t line) {
  State& state = at(address);
  for (const std::string& q : asked.queries) {
    if (statusModelRuns(headerOf(q)) || (!isCommon(q) && !unholdable(q).empty())) continue;
    InferredQuery& inferred = query(state, q);
    // A query the instrument did not know answers nothing, and raises -113; one it answers at
    // other times was left unanswered this time.
    if (timedOut) {
      inferred.timedOut = true;
      inferred.withheld.push_back({state.facts.messages, matchesOf(state, headerOf(q)), line});
      state.uncheckedQueryRefused = true;
    }
  }
}

void BenchInference::noListener(const DeviceAddress& address, std::size_t line) {
  const auto found = instruments_.find(address);
  if (found == instruments_.end()) {
    nobody_.insert(address);  // never there: it stays absent
    return;
  }
  State& state = found->second;
  if (state.off) {
    state.outages.back().lastSilentAt = now_;
    return;
  }
  state.off = true;
  // A device clear after its last message went through with it switched off already.
  if (state.passedLine) listenedWhileOff_.try_emplace(address.board, state.passedLine);
  state.outages.push_back(
      {state.lastOn, state.lastOnMatch, state.facts.messages, line, 0, state.lastMessageAt, now_, {}});
  if (state.lastOn.empty())
    leaveOut(address, line,
             "a write found no listener (ENOL) before it took a message a power_off fault could follow; the "
             "replay finds it there");
}

void BenchInference::commandPassed(const DeviceAddress& address, std::size_t line) {
  const auto found = instruments_.find(address);
  if (found == instruments_.end()) return;
  if (found->second.off) listenedWhileOff_.try_emplace(address.board, line);
  else if (!found->second.passedLine) found->second.passedLine = line;
}

// An answer of the error queue: the commands sent since it was last read raised that error, or none.
void BenchInference::errorQueueRead(State& state, const std::string& answer) {
  if (answer.rfind("-113", 0) == 0 && !state.uncheckedQueryRefused) {
    state.refusedAmong.insert(std::vector<std::size_t>(state.unchecked.begin(), state.unchecked.end()));
  } else if (answer.rfind("0,", 0) == 0) {
    state.accepted.insert(state.unchecked.begin(), state.unchecked.end());
  }
  state.unchecked.clear();
  state.uncheckedQueryRefused = false;
}

void BenchInference::response(const DeviceAddress& address, const Asked& asked, const std::string& bytes,
                              ResponseEnd end, std::int64_t tookMicros, std::size_t line) {
  State& state = at(address);
  ++state.facts.responses;
  // Cut by a new message after its terminator: whole, and sent without EOI.
  const bool whole = !end.cut || (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'));
  if (whole && !bytes.empty()) {
    const auto last = static_cast<std::uint8_t>(bytes.back());
    if (state.lastByte && *state.lastByte != last) state.lastByteDiffers = true;
    state.lastByte = last;
    if (end.atEos) {
      ++state.endedAtEos;
      state.eosByte = end.eosByte;
    } else if (end.eoi) {
      state.facts.eoiSeen = true;
    } else {
      state.endedWithoutEoi.insert(last);
    }
  }
  if (!asked.message || asked.queries.empty()) {
    leaveOut(address, line,
             "the response " + shown(bytes) + " came after " +
                 (!asked.message ? "no message"
                  : !asked.known ? "a message the recording does not hold whole"
                                 : "a message without a query"));
    return;
  }
  // A response's last byte is the terminator; the parts before it hold none.
  std::string answer = bytes;
  std::vector<std::string> parts{answer};
  if (asked.queries.size() > 1) {
    if (whole && !answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    std::optional<std::vector<std::string>> split = sim::scanUnits(answer);
    if (!split || split->size() != asked.queries.size()) {
      leaveOut(address, line,
               "the answers of " + std::to_string(asked.queries.size()) +
                   " queries in one message could not be told apart in " + shown(answer));
      return;
    }
    parts = std::move(*split);
    parts.back() += bytes.substr(answer.size());
  }
  for (std::size_t i = 0; i < asked.queries.size(); ++i) {
    const std::string& q = asked.queries[i];
    const std::string header = headerOf(q);
    if (header == "*IDN?") {
      if (!state.facts.identity) state.facts.identity = parts[i];
    } else if (header == "*OPC?") {
      operationsDone(state, line);
      if (tookMicros >= kOperationMicros) operationTook(state, tookMicros);
    } else if (statusModelRuns(header)) {
      continue;
    } else if (isCommon(q) || unholdable(q).empty()) {
      const bool lastWhole = whole || i + 1 < asked.queries.size();
      AnswerRun run{parts[i], 1, lastWhole};
      std::vector<AnswerRun>& runs = query(state, q).runs;
      if (!runs.empty() && runs.back().bytes == run.bytes && runs.back().whole == run.whole) ++runs.back().count;
      else runs.push_back(std::move(run));
      if (errorQueue().matches(header)) errorQueueRead(state, parts[i]);
    }
  }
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
  operationsDone(at(address), 0);
  operationTook(at(address), tookMicros);
}

// The operations it was waited on for never completed, from its last message on.
void BenchInference::stall(State& state, const DeviceAddress& address, std::size_t line, std::int64_t endedAt) {
  if (state.stalled || state.off) return;  // switched off, it requests nothing anyway
  if (state.lastOn.empty()) {
    leaveOut(address, line,
             "a wait for its service request timed out before it took a message a busy fault could follow");
    return;
  }
  state.stalls.push_back({state.lastOn, state.lastOnMatch, line, 0, state.lastMessageAt, endedAt, {}});
  state.stalled = true;
}

// Its operations completed (a request came, *OPC? answered): a stall before ends between then and now.
void BenchInference::operationsDone(State& state, std::size_t line) {
  if (!state.stalled) return;
  Stall& stall = state.stalls.back();
  stall.lasts = roundedBetween(stall.waitEnded - stall.since, now_ - stall.since);
  stall.doneLine = line;
  state.stalled = false;
}

void BenchInference::serviceWaitTimedOut(const DeviceAddress& address, std::size_t line, std::int64_t endedAt) {
  const auto found = instruments_.find(address);
  if (found != instruments_.end()) stall(found->second, address, line, endedAt);
}

// A board's wait: for the instrument of that board that took a message last.
void BenchInference::boardServiceWaitTimedOut(int board, std::size_t line, std::int64_t endedAt) {
  std::pair<const DeviceAddress, State>* latest = nullptr;
  for (auto& entry : instruments_)
    if (entry.first.board == board && entry.second.lastMessageOrder != 0 &&
        (!latest || entry.second.lastMessageOrder > latest->second.lastMessageOrder))
      latest = &entry;
  if (latest) stall(latest->second, latest->first, line, endedAt);
}

void BenchInference::boardServiceWait(int board, std::int64_t tookMicros) {
  State* latest = nullptr;
  for (auto& [address, state] : instruments_)
    if (address.board == board && state.started.order != 0 && (!latest || state.started.order > latest->started.order))
      latest = &state;
  if (latest) {
    operationsDone(*latest, 0);
    operationTook(*latest, tookMicros);
  }
}

// The failures the recording shows that a fault reproduces: queries left unanswered that are
// answered at other times, the times the instrument was switched off, and the service requests
// that never came.
void BenchInference::faultsOf(State& state) {
  InferredInstrument& facts = state.facts;
  std::set<std::size_t> offAfter;  // the messages after which it was switched off, unanswered for that
  for (const Outage& outage : state.outages) {
    if (outage.on.empty()) continue;
    offAfter.insert(outage.message);
    InferredFault fault{"power_off",
                        outage.on,
                        outage.match,
                        1,
                        outage.lasts,
                        "line " + std::to_string(outage.line) + ": no listener (ENOL) after it took " + outage.on +
                            " (match " + std::to_string(outage.match) + ")",
                        outage.line};
    fault.why +=
        outage.lasts ? "; it listened again at line " + std::to_string(outage.backLine) : "; it never listened again";
    facts.faults.push_back(std::move(fault));
  }
  for (const Stall& stall : state.stalls)
    facts.faults.push_back({"busy", stall.on, stall.match, 1, stall.lasts,
                            "line " + std::to_string(stall.line) +
                                ": a wait for its service request timed out after it took " + stall.on + " (match " +
                                std::to_string(stall.match) + ")" +
                                (stall.lasts ? "; its operations completed by line " + std::to_string(stall.doneLine)
                                             : "; its operations never completed"),
                            stall.line});
  // One fault withholds the whole answer of a message: the first query answered at other times takes it.
  std::set<std::size_t> faulted = offAfter;
  for (InferredQuery& q : facts.queries) {
    if (q.runs.empty()) {
      // Unanswered only as the instrument went off: it knew the query.
      if (std::all_of(q.withheld.begin(), q.withheld.end(),
                      [&](const Withheld& w) { return offAfter.count(w.message); }))
        q.timedOut = false;
      continue;
    }
    std::vector<Withheld> withheld;
    for (const Withheld& w : q.withheld)
      if (faulted.insert(w.message).second) withheld.push_back(w);
    for (std::size_t i = 0; i < withheld.size();) {
      std::size_t j = i + 1;
      while (j < withheld.size() && withheld[j].match == withheld[j - 1].match + 1) ++j;
      std::string lines;
      for (std::size_t k = i; k < j; ++k) lines += (k > i ? ", " : "") + std::to_string(withheld[k].line);
      facts.faults.push_back({"no_response", headerOf(q.unit), withheld[i].match, static_cast<int>(j - i), std::nullopt,
                              "line" + std::string(j - i > 1 ? "s " : " ") + lines + ": a read after " +
                                  headerOf(q.unit) + " timed out with nothing; it was answered at other times",
                              withheld[i].line});
      i = j;
    }
  }
  std::stable_sort(facts.faults.begin(), facts.faults.end(),
                   [](const InferredFault& a, const InferredFault& b) { return a.line < b.line; });
}

std::vector<InferredInstrument> BenchInference::finish(std::vector<std::string>& leftOut) {
  std::vector<InferredInstrument> out;
  for (auto& [address, state] : instruments_) {
    const bool holdable = address.board >= 0 && address.board <= 3 && address.pad >= 1 && address.pad <= 30 &&
                          (address.sad == 0 || (address.sad >= 0x60 && address.sad <= 0x7E));
    if (!holdable) {
      leftOut.push_back("the instrument at " + addressText(address) +
                        ": a bench holds boards gpib0 .. gpib3, primary addresses 1 .. 30 and secondary 96 .. 126");
      continue;
    }
    InferredInstrument& facts = state.facts;
    if (state.lastByte && !state.lastByteDiffers && (*state.lastByte == '\n' || *state.lastByte == '\r'))
      facts.terminator = state.lastByte;
    // No EOI: a read received the terminator without END, or every response ended at its EOS byte.
    facts.assertsNoEoi =
        !facts.eoiSeen && facts.terminator &&
        (state.endedWithoutEoi.count(*facts.terminator) || (state.endedAtEos > 0 && state.eosByte == facts.terminator));
    // The start of an answer a new message cut: the instrument had its terminator still to send.
    for (InferredQuery& q : facts.queries)
      for (AnswerRun& run : q.runs)
        if (!run.whole && facts.terminator) run.bytes += static_cast<char>(*facts.terminator);
    faultsOf(state);
    for (InferredQuery& q : facts.queries)
      if (q.runs.empty() && q.timedOut)
        leaveOutFacts(facts, "the query " + shown(q.unit) +
                                 " got no answer: a read after it timed out. Left to the simulator, which "
                                 "does not know it (-113)");
    // A command is refused when it alone, of those sent before an error queue holding -113,
    // was never followed by an empty queue.
    std::set<std::size_t> refused;
    for (const std::vector<std::size_t>& group : state.refusedAmong) {
      std::vector<std::size_t> open;
      for (std::size_t c : group)
        if (!state.accepted.count(c)) open.push_back(c);
      if (open.size() == 1) refused.insert(open.front());
    }
    std::vector<InferredCommand> kept;
    for (std::size_t c = 0; c < facts.commands.size(); ++c) {
      if (!refused.count(c)) kept.push_back(std::move(facts.commands[c]));
      else
        leaveOutFacts(facts, "the command " + shown(facts.commands[c].unit) +
                                 ": the instrument raised -113 for it. Left to the simulator, which does too");
    }
    facts.commands = std::move(kept);
    out.push_back(std::move(facts));
  }
  // A device clear or trigger went through while the instrument it was for was switched off: some
  // other device listened. When no instrument of the bench on that board stayed on, a listen-only
  // one stands in for it at the highest address the recording never reached, so that the replay's
  // goes through too; not on a board FindLstn searched, which would find it.
  for (const auto& [board, line] : listenedWhileOff_) {
    bool listener = searched_.count(board) != 0;
    std::set<int> used;
    for (const DeviceAddress& address : nobody_)
      if (address.board == board) used.insert(address.pad);
    for (const auto& [address, state] : instruments_) {
      if (address.board != board) continue;
      used.insert(address.pad);
      listener = listener || state.outages.empty();
    }
    int pad = 30;
    while (pad > 0 && used.count(pad)) --pad;
    if (listener || pad == 0) continue;
    InferredInstrument standIn;
    standIn.address = {board, pad, 0};
    standIn.standsIn = "line " + std::to_string(line) +
                       ": a device clear or trigger went through while the device it "
                       "was for was switched off, so another device listened on gpib" +
                       std::to_string(board) + "; this one stands in for it";
    const auto before =
        std::find_if(out.begin(), out.end(), [&](const InferredInstrument& i) { return i.address > standIn.address; });
    out.insert(before, std::move(standIn));
  }
  return out;
}

}  // namespace orvane::benchtool
