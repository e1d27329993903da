#include "benchtool/from_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "iotrace/trace_record.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bench/message_scanner.h"
#include "abi/gpib_codes.h"

namespace orvane::benchtool {
namespace {

using iotrace::ArgRole;
using iotrace::Bytes;
using iotrace::TraceRecord;

struct Address {
  int board = 0;
  int pad = 0;
  int sad = 0;  // 0 for none, else 0x60..0x7E
  auto operator<=>(const Address&) const = default;
};

std::string addressText(const Address& a) {
  std::string text = "gpib" + std::to_string(a.board) + " pad " + std::to_string(a.pad);
  if (a.sad != 0) text += " sad " + std::to_string(a.sad);
  return text;
}

// 488.2 routines: pad in the low byte, sad in the high byte.
Address fromWord(int board, std::int64_t word) {
  return {board, static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF)};
}

struct ReadEnd {
  bool eos = false;  // the read was to end at this byte
  std::uint8_t eosByte = 0;
};

struct Device {
  Address address;
  std::int32_t eosMode = 0;  // ibeos word: REOS/XEOS/BIN and the byte
};

// One message and what was read after it.
struct Exchange {
  Bytes message;
  std::optional<Bytes> response;
  std::int64_t serviceDelayMicros = 0;  // a wait for SRQ after it took this long
};

struct InstrumentLog {
  std::vector<Exchange> exchanges;
  Bytes partial;                 // a response read in pieces
  std::vector<int> polls;        // serial poll status bytes, as recorded
  bool eoiSeen = false;          // a response ended with END and not at an EOS byte
  int endedAtEos = 0;            // responses that ended at the read's EOS byte
  std::optional<std::uint8_t> eosByte;
  int unattachedReads = 0;       // responses read with no message before them
};

bool failed(const TraceRecord& r) { return r.hasStatus && (r.ibsta & gpib::ERR) != 0; }

// What the call wrote back for that argument, when it holds a value.
const iotrace::TraceOutput* output(const TraceRecord& r, ArgRole role) {
  for (const iotrace::TraceOutput& o : r.outputs)
    if (o.role == role && !o.values.empty()) return &o;
  return nullptr;
}

std::int64_t word(const TraceRecord& r, std::size_t i) { return i < r.arguments.size() ? r.arguments[i].word : 0; }

class Recording {
 public:
  void take(const TraceRecord& r) {
    ++calls;
    if (firstTime.empty()) firstTime = r.wallTime;
    lastTime = r.wallTime;
    const std::string& e = r.entry;
    if (e == "ibdev") {
      if (r.result && *r.result >= 0 && !failed(r))
        units_[static_cast<std::int32_t>(*r.result)] =
            Device{{static_cast<int>(word(r, 0)), static_cast<int>(word(r, 1)), static_cast<int>(word(r, 2))},
                   static_cast<std::int32_t>(word(r, 5))};
      return;
    }
    const std::optional<std::int32_t> ud = udOf(r);
    Device* device = nullptr;
    if (ud) {
      auto found = units_.find(*ud);
      if (found != units_.end()) device = &found->second;
    }
    if (ud && !device && r.received) ++unknownDescriptorReads;
    if (device) onDevice(r, *device);
    if (device && !failed(r)) configure(r, *ud, *device);  // last: ibonl forgets the descriptor
    onBoard(r);
  }

  std::map<Address, InstrumentLog> instruments;
  std::size_t calls = 0;
  std::string firstTime, lastTime;
  int unknownDescriptorReads = 0;  // reads on descriptors whose address the recording does not give

 private:
  static std::optional<std::int32_t> udOf(const TraceRecord& r) {
    if (!r.arguments.empty() && r.arguments[0].role == ArgRole::Ud) return static_cast<std::int32_t>(r.arguments[0].word);
    return std::nullopt;
  }

  void configure(const TraceRecord& r, std::int32_t ud, Device& device) {
    const std::string& e = r.entry;
    if (e == "ibonl" && word(r, 1) == 0) units_.erase(ud);
    else if (e == "ibpad") device.address.pad = static_cast<int>(word(r, 1));
    else if (e == "ibsad") device.address.sad = static_cast<int>(word(r, 1));
    else if (e == "ibeos") device.eosMode = static_cast<std::int32_t>(word(r, 1));
    else if (e == "ibconfig" && word(r, 1) == gpib::IbcEOSchar)
      device.eosMode = (device.eosMode & ~0xFF) | static_cast<std::int32_t>(word(r, 2) & 0xFF);
    else if (e == "ibconfig" && word(r, 1) == gpib::IbcEOSrd)
      device.eosMode = word(r, 2) ? (device.eosMode | gpib::REOS) : (device.eosMode & ~gpib::REOS);
  }

  void onDevice(const TraceRecord& r, const Device& device) {
    const std::string& e = r.entry;
    if ((e == "ibwrt" || e == "ibwrta") && !failed(r) && r.arguments[1].bytes) {
      message(device.address, *r.arguments[1].bytes);
    } else if (e == "ibrsp" && !failed(r)) {
      if (const iotrace::TraceOutput* spr = output(r, ArgRole::StatusByte))
        poll(device.address, static_cast<int>(spr->values.front() & 0xFF));
    } else if (e == "ibwait" && (word(r, 1) & gpib::RQS) && (r.ibsta & gpib::RQS)) {
      serviceWait(device.address.board, r);
    }
    if (r.received) {
      const bool eos = (device.eosMode & gpib::REOS) != 0;
      read(device.address, r, {eos, static_cast<std::uint8_t>(device.eosMode & 0xFF)}, e == "ibrd" ? word(r, 2) : 0);
    }
  }

  void onBoard(const TraceRecord& r) {
    const std::string& e = r.entry;
    if (r.arguments.empty() || r.arguments[0].role != ArgRole::Board) return;
    const int board = static_cast<int>(word(r, 0));
    if (e == "Send" && !failed(r) && r.arguments[2].bytes) {
      message(fromWord(board, word(r, 1)), *r.arguments[2].bytes);
    } else if (e == "SendList" && !failed(r) && r.arguments[2].bytes) {
      for (std::int64_t a : r.arguments[1].list) message(fromWord(board, a), *r.arguments[2].bytes);
    } else if (e == "SendSetup" && !failed(r)) {
      listeners_[board] = r.arguments[1].list;
    } else if (e == "SendDataBytes" && !failed(r) && r.arguments[1].bytes) {
      for (std::int64_t a : listeners_[board]) message(fromWord(board, a), *r.arguments[1].bytes);
    } else if (e == "ReceiveSetup" && !failed(r)) {
      talker_[board] = word(r, 1);
    } else if ((e == "Receive" || e == "RcvRespMsg") && r.received) {
      const std::int64_t mode = word(r, e == "Receive" ? 4 : 3);
      const bool eos = (mode & gpib::STOPend) == 0;
      const std::int64_t count = word(r, e == "Receive" ? 3 : 2);
      read(fromWord(board, e == "Receive" ? word(r, 1) : talker_[board]), r, {eos, static_cast<std::uint8_t>(mode & 0xFF)},
           count);
    } else if (e == "ReadStatusByte" && !failed(r)) {
      if (const iotrace::TraceOutput* status = output(r, ArgRole::OutStatus))
        poll(fromWord(board, word(r, 1)), static_cast<int>(status->values.front() & 0xFF));
    } else if (e == "AllSpoll" && !failed(r)) {
      if (const iotrace::TraceOutput* results = output(r, ArgRole::Results))
        for (std::size_t i = 0; i < results->values.size() && i < r.arguments[1].list.size(); ++i)
          poll(fromWord(board, r.arguments[1].list[i]), static_cast<int>(results->values[i] & 0xFF));
    } else if (e == "FindLstn" && !failed(r)) {
      if (const iotrace::TraceOutput* found = output(r, ArgRole::Found))
        for (std::int64_t a : found->values) instruments[fromWord(board, a)];
    } else if (e == "WaitSRQ" && !failed(r)) {
      const iotrace::TraceOutput* flag = output(r, ArgRole::OutFlag);
      if (flag && flag->values.front() != 0) serviceWait(board, r);
    }
  }

  void message(const Address& address, const Bytes& bytes) {
    instruments[address].exchanges.push_back({bytes, std::nullopt, 0});
    lastWritten_[address.board] = address;
  }

  void poll(const Address& address, int status) { instruments[address].polls.push_back(status); }

  // The program waited for a service request: the last message on that board
  // started something that took this long.
  void serviceWait(int board, const TraceRecord& r) {
    const auto written = lastWritten_.find(board);
    if (written == lastWritten_.end()) return;
    InstrumentLog& log = instruments[written->second];
    if (log.exchanges.empty()) return;
    // A wait known only by its wall-clock time (no simulated clock in the recording) is
    // the simulator answering at once: at least 1 ms, so that the request comes after the
    // calls in between, which take bus time; and at least a microsecond in any case, or
    // the driver's autopoll would take the request before the wait began.
    const std::int64_t took = r.simulatedDurationMicros ? *r.simulatedDurationMicros
                                                        : std::max<std::int64_t>(r.durationMicros, 1000);
    log.exchanges.back().serviceDelayMicros = std::max({log.exchanges.back().serviceDelayMicros, took, std::int64_t{1}});
  }

  void read(const Address& address, const TraceRecord& r, ReadEnd end, std::int64_t count) {
    InstrumentLog& log = instruments[address];
    const Bytes& bytes = *r.received;
    log.partial.insert(log.partial.end(), bytes.begin(), bytes.end());
    const bool atEos = end.eos && !bytes.empty() && bytes.back() == end.eosByte;
    const bool ended = (r.ibsta & (gpib::END | gpib::ERR)) != 0 || atEos || (count > 0 && r.ibcntl < count);
    if (!ended || log.partial.empty()) return;
    if (atEos) {
      ++log.endedAtEos;
      log.eosByte = end.eosByte;
    } else if (r.ibsta & gpib::END) {
      log.eoiSeen = true;
    }
    if (!log.exchanges.empty() && !log.exchanges.back().response) log.exchanges.back().response = log.partial;
    else ++log.unattachedReads;
    log.partial.clear();
  }

  std::map<std::int32_t, Device> units_;
  std::map<int, std::vector<std::int64_t>> listeners_;
  std::map<int, std::int64_t> talker_;
  std::map<int, Address> lastWritten_;
};

// --- writing the bench ---------------------------------------------------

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

bool plainText(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool printableText(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

// A TOML basic string; bytes below 0x20 and DEL as \uXXXX (one byte each, as the loader reads them).
std::string tomlString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string hexText(const std::string& bytes) {
  std::string out;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(bytes[i]));
    if (i) out += (i % 32 == 0) ? "\n" : " ";
    out += pair;
  }
  return out;
}

std::string headerOf(const std::string& unit) {
  const auto end = unit.find_first_of(" \t\r\n");
  std::string header = unit.substr(0, end);
  if (header.size() > 1 && header[0] == ':') header.erase(0, 1);
  return upper(header);
}

bool isQuery(const std::string& unit) {
  const std::string header = headerOf(unit);
  return !header.empty() && header.back() == '?';
}

bool isCommon(const std::string& unit) { return !unit.empty() && (unit[0] == '*'); }

// The units of a message as the instrument splits them.
std::vector<std::string> unitsOf(const Bytes& message) {
  sim::MessageScanner scanner(std::nullopt);
  for (std::uint8_t b : message) scanner.feed(b);
  if (!scanner.started()) return {};
  std::vector<std::string> units;
  for (const std::string& unit : scanner.takeUnits()) {
    const std::string t = trim(unit);
    if (!t.empty()) units.push_back(t);
  }
  return units;
}

// The response's parts, one per query: split at ';' outside quoted strings.
std::vector<std::string> splitAnswers(const std::string& response) {
  std::vector<std::string> parts{std::string()};
  bool quoted = false;
  for (char c : response) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// "#<n><length><bytes>" exactly as the simulator writes a block: the data, or none.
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

std::string regexEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string durationText(std::int64_t micros) { return std::to_string(micros) + "us"; }

struct Query {
  std::string unit;
  std::vector<std::string> answers;
};

struct Command {
  std::string unit;     // a message, or a header whose parameter is binary
  bool binary = false;
  std::int64_t duration = 0;
};

class InstrumentWriter {
 public:
  InstrumentWriter(const Address& address, const InstrumentLog& log) : address_(address), log_(log) {
    terminator_ = commonLastByte();
    for (const Exchange& x : log.exchanges) takeExchange(x);
  }

  std::string identity() const { return identity_; }

  std::string text(const std::string& name) {
    std::ostringstream out;
    out << "# " << addressText(address_) << ": " << log_.exchanges.size() << " message(s), " << responses_
        << " response(s)";
    if (!log_.polls.empty()) out << ", " << log_.polls.size() << " serial poll(s)";
    out << "\n[[instrument]]\nname = " << tomlString(name) << "\n";
    if (address_.board != 0) out << "board = \"gpib" << address_.board << "\"\n";
    out << "primary_address = " << address_.pad << "\n";
    if (address_.sad != 0) out << "secondary_address = " << address_.sad << "\n";
    if (!identity_.empty()) out << "identity = " << tomlString(identity_) << "\n";
    if (responses_ > 0) {
      if (terminator_) out << "response_terminator = " << static_cast<int>(*terminator_) << "  # " << tomlString(std::string(1, static_cast<char>(*terminator_))) << "\n";
      else out << "response_terminator = \"\"  # responses ended without a common last byte\n";
    }
    if (!log_.eoiSeen && log_.endedAtEos > 0 && terminator_ && log_.eosByte == terminator_)
      out << "asserts_eoi = false  # every response was read to its EOS byte; no EOI was seen\n";
    if (!log_.polls.empty()) {
      out << "status_bytes = [";
      for (std::size_t i = 0; i < log_.polls.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", log_.polls[i]);
        out << (i ? ", " : "") << hex;
      }
      out << "]  # the serial polls, in order\n";
    }
    for (const std::string& note : notes_) out << "# " << note << "\n";
    for (const Command& c : commands_) {
      out << "\n  [[instrument.dialogue]]\n";
      if (c.binary) out << "  pattern = '" << regexEscaped(c.unit) << "\\s*#[\\s\\S]*'  # a block upload\n";
      else out << "  message = " << tomlString(c.unit) << "\n";
      if (c.duration > 0)
        out << "  duration = \"" << durationText(c.duration) << "\"  # the program then waited this long for SRQ\n";
    }
    for (const Query& q : queries_) {
      if (blockQuery(q)) continue;
      out << "\n  [[instrument.dialogue]]\n  message = " << tomlString(q.unit) << "\n";
      if (q.answers.empty()) continue;
      if (std::all_of(q.answers.begin(), q.answers.end(), [&](const std::string& a) { return a == q.answers[0]; })) {
        out << "  response = " << tomlString(q.answers[0]) << "\n";
      } else {
        out << "  sequence = [";
        for (std::size_t i = 0; i < q.answers.size(); ++i) out << (i ? ",\n    " : "\n    ") << tomlString(q.answers[i]);
        out << ",\n  ]  # answered in this order\n";
      }
    }
    for (const Query& q : queries_) {
      if (!blockQuery(q)) continue;
      out << "\n  [[instrument.block]]\n  query = " << tomlString(q.unit) << "\n";
      if (q.answers.size() == 1) {
        out << "  hex = \"\"\"\n" << hexText(*blockData(q.answers[0])) << "\"\"\"\n";
      } else {
        out << "  hex = [  # answered in this order\n";
        for (const std::string& a : q.answers) out << "\"\"\"\n" << hexText(*blockData(a)) << "\"\"\",\n";
        out << "  ]\n";
      }
    }
    return out.str();
  }

 private:
  static bool blockQuery(const Query& q) {
    if (q.answers.empty() || q.unit.find_first_of(" \t") != std::string::npos) return false;
    return std::all_of(q.answers.begin(), q.answers.end(), [](const std::string& a) { return blockData(a).has_value(); }) &&
           std::any_of(q.answers.begin(), q.answers.end(), [](const std::string& a) { return !plainText(a); });
  }

  std::optional<std::uint8_t> commonLastByte() const {
    std::optional<std::uint8_t> last;
    for (const Exchange& x : log_.exchanges) {
      if (!x.response || x.response->empty()) continue;
      if (last && *last != x.response->back()) return std::nullopt;
      last = x.response->back();
    }
    if (last && *last != '\n' && *last != '\r') return std::nullopt;
    return last;
  }

  Query& query(const std::string& unit) {
    for (Query& q : queries_)
      if (upper(q.unit) == upper(unit)) return q;
    queries_.push_back({unit, {}});
    return queries_.back();
  }

  Command& command(const std::string& unit, bool binary) {
    for (Command& c : commands_)
      if (upper(c.unit) == upper(unit) && c.binary == binary) return c;
    commands_.push_back({unit, binary, 0});
    return commands_.back();
  }

  void takeExchange(const Exchange& x) {
    const std::vector<std::string> units = unitsOf(x.message);
    std::vector<std::string> queries;
    Command* last = nullptr;
    for (const std::string& raw : units) {
      // Headers are written in capitals: lower case means the optional part of a long form.
      const auto headerEnd = raw.find_first_of(" \t\r\n");
      const std::string unit = upper(raw.substr(0, headerEnd)) + (headerEnd == std::string::npos ? "" : raw.substr(headerEnd));
      if (isQuery(unit)) {
        queries.push_back(unit);
        continue;
      }
      if (isCommon(unit)) continue;  // the simulator's IEEE 488.2 status model runs them
      if (!plainText(unit) || !printableText(unit)) {
        const std::string header = headerOf(unit);
        if (printableText(header) && unit.find('#') != std::string::npos) last = &command(header, true);
        else notes_.push_back("a message with bytes a bench file cannot hold was left out");
        continue;
      }
      last = &command(unit, false);
    }
    if (last && x.serviceDelayMicros > 0) last->duration = std::max(last->duration, x.serviceDelayMicros);
    if (!x.response) {
      for (const std::string& q : queries)
        if (!isCommon(q)) query(q);
      return;
    }
    ++responses_;
    std::string answer(x.response->begin(), x.response->end());
    if (terminator_ && !answer.empty() && static_cast<std::uint8_t>(answer.back()) == *terminator_) answer.pop_back();
    if (queries.empty()) {
      notes_.push_back("a response came after a message without a query: " + tomlString(answer.substr(0, 40)));
      return;
    }
    std::vector<std::string> parts = queries.size() == 1 ? std::vector<std::string>{answer} : splitAnswers(answer);
    if (parts.size() != queries.size()) {
      notes_.push_back("the answers of " + std::to_string(queries.size()) + " queries in one message could not be told apart");
      return;
    }
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const std::string& q = queries[i];
      if (headerOf(q) == "*IDN?") {
        if (identity_.empty()) identity_ = parts[i];
        continue;
      }
      if (isCommon(q)) continue;
      if (!plainText(parts[i]) && !blockData(parts[i])) {
        notes_.push_back("the answer to " + q + " holds bytes a bench file cannot hold; it was left out");
        continue;
      }
      query(q).answers.push_back(parts[i]);
    }
  }

  Address address_;
  const InstrumentLog& log_;
  std::optional<std::uint8_t> terminator_;
  std::string identity_;
  std::vector<Query> queries_;
  std::vector<Command> commands_;
  std::vector<std::string> notes_;
  int responses_ = 0;
};

// A bench name from the identity's model field: "ORVANE SIM,DMM-100,..." gives "dmm-100".
std::string nameFor(const std::string& identity, const Address& address, std::set<std::string>& used) {
  std::string name;
  const auto comma = identity.find(',');
  if (comma != std::string::npos) {
    for (char c : identity.substr(comma + 1, identity.find(',', comma + 1) - comma - 1)) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u)) name += static_cast<char>(std::tolower(u));
      else if ((c == '-' || c == '_' || c == ' ') && !name.empty() && name.back() != '-') name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  if (name.size() > 24) name.resize(24);
  if (name.empty() || name.rfind("gpib", 0) == 0) name = "dev" + std::to_string(address.pad);
  std::string unique = name;
  for (int n = 2; used.count(unique); ++n) unique = name + "-" + std::to_string(n);
  used.insert(unique);
  return unique;
}

std::vector<std::string> linesOf(const std::string& text, bool* endsInNewline) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  *endsInNewline = line.empty();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

Conversion benchFromRecording(const std::string& recording, const std::string& recordingName) {
  Conversion conversion;
  bool endsInNewline = true;
  const std::vector<std::string> lines = linesOf(recording, &endsInNewline);
  std::vector<TraceRecord> records;
  std::vector<std::string> notes;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (trim(lines[n]).empty()) continue;
    iotrace::ParsedLine parsed = iotrace::parseJsonLine(lines[n]);
    if (parsed.record) records.push_back(std::move(*parsed.record));
    else if (parsed.note) notes.push_back(parsed.note->text);
    else {
      const bool cut = n + 1 == lines.size() && !endsInNewline;
      conversion.problems.push_back(recordingName + ":" + std::to_string(n + 1) + ": " + parsed.problem +
                                    (cut ? " (the recording ends in the middle of this line: truncated?)" : ""));
    }
  }
  if (!conversion.problems.empty()) return conversion;
  if (records.empty()) {
    conversion.problems.push_back(recordingName + ": no driver calls in the recording" +
                                  std::string(lines.empty() ? " (it is empty)" : ""));
    return conversion;
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const TraceRecord& a, const TraceRecord& b) { return a.sequence < b.sequence; });
  Recording session;
  for (const TraceRecord& r : records) session.take(r);
  if (session.instruments.empty()) {
    conversion.problems.push_back(recordingName + ": no instrument answered in the recording (" +
                                  std::to_string(session.calls) + " calls)");
    return conversion;
  }

  std::ostringstream out;
  out << "# Bench made by orvane-bench from-trace from the recording " << recordingName << "\n";
  out << "# Recorded " << session.firstTime << " to " << session.lastTime << ", " << session.calls << " driver calls.\n";
  for (const std::string& note : notes) out << "# " << note << "\n";
  out << "#\n# One instrument for each address that answered. Each message the program sent\n"
         "# is a dialogue; a query answered differently each time answers in the same order.\n"
         "# Common commands (*CLS, *ESE, *SRE, *OPC...) are left to the simulator's IEEE 488.2\n"
         "# status model, which asserts SRQ; serial polls answer the recorded status bytes.\n";
  if (session.unknownDescriptorReads > 0)
    out << "# " << session.unknownDescriptorReads
        << " read(s) on descriptors the recording does not say the address of (ibfind) were left out.\n";
  std::set<std::string> used;
  for (const auto& [address, log] : session.instruments) {
    InstrumentWriter writer(address, log);
    out << "\n" << writer.text(nameFor(writer.identity(), address, used));
  }
  conversion.bench = out.str();

  // The bench is checked by the simulator's own loader before anyone gets it.
  std::vector<sim::BenchError> errors;
  sim::loadBench(conversion.bench, "(made from " + recordingName + ")", &errors);
  for (const sim::BenchError& error : errors)
    conversion.problems.push_back("the bench made from " + recordingName + " does not load: " + sim::benchErrorText(error));
  if (!conversion.problems.empty()) conversion.bench.clear();
  return conversion;
}

}  // namespace orvane::benchtool
