/*
 * Turns a recording's summary and the instruments inferred from it into the TOML text of a bench.
 * benchToml writes a header of comments, then a table for each instrument through writeInstrument,
 * and last the faults, which refer to instruments by the names those tables got. The set `used`
 * runs through these steps and keeps the names apart without regard to case. Recorded answers go
 * out as escaped strings when they are ASCII and as hex digits otherwise, so the file stays valid
 * UTF-8.
 */
#include "benchtool/bench_toml.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "simdriver/bench/dialogue_pattern.h"
#include "simdriver/bench/instrument.h"

namespace orvane::benchtool {
namespace {

// The cast is needed because tolower is undefined for negative values, which a plain char above
// 127 can be. Names are compared in this form, so "DMM" and "dmm" count as one.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Control bytes pass too, since tomlString escapes them, and so does an empty string: an empty
// answer is written as "" and not as hex.
bool ascii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text for a comment: TOML allows only UTF-8 there, so other bytes than printable ASCII are \xNN.
std::string commentText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      // Byte 0x0A becomes \x0a, so a line break in recorded text cannot end the comment and start
      // a line of TOML.
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

// A TOML basic string; bytes below 0x20 and DEL as \uXXXX (one byte each, as the loader reads them).
// Callers give ASCII; a byte above 127 is escaped too, so that the file stays valid UTF-8.
std::string tomlString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Hex digits in pairs, `perLine` pairs to a line (0: one line).
std::string hexText(const std::string& bytes, std::size_t perLine) {
  std::string out;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(bytes[i]));
    // The separator goes before each pair but the first, so the text has no trailing blank or
    // newline. With 32 pairs to a line the breaks fall before bytes 32, 64 and so on.
    if (i) out += (perLine && i % perLine == 0) ? "\n" : " ";
    out += pair;
  }
  return out;
}

std::string hexValue(const std::string& bytes) {
  // Longer values use a multi-line string. TOML drops the newline right after the opening quotes,
  // so the digits can begin on a line of their own.
  const bool oneLine = bytes.size() <= 32;
  std::string text = oneLine ? "\"" : "\"\"\"\n";
  text.append(hexText(bytes, oneLine ? 0 : 32));
  return text.append(oneLine ? "\"" : "\"\"\"");
}

// An answer as a string when TOML holds its bytes as they are, else as hex.
std::string answerValue(const std::string& bytes, const char* key) {
  if (ascii(bytes)) return std::string(key) + " = " + tomlString(bytes);
  return std::string(key) + "_hex = " + hexValue(bytes);
}

// Entries of one sequence may differ in form: a bare string for ASCII, an inline table for
// anything else. The hex stays on one line whatever its length, since a basic string cannot hold a
// line break.
std::string sequenceEntry(const std::string& bytes) {
  if (ascii(bytes)) return tomlString(bytes);
  return "{ response_hex = \"" + hexText(bytes, 0) + "\" }";
}

// Puts a backslash before each regex metacharacter, so that a unit matches only itself: *DDT
// becomes \*DDT. The result still has to go through tomlString, which doubles the backslash for
// TOML.
std::string regexEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

constexpr std::int64_t kLongestTime = 3600LL * 1000000;  // a bench's times go up to an hour

// The quotes are part of the result: 1500 becomes "1500us", ready to follow an equals sign.
std::string durationText(std::int64_t micros) {
  std::string text = std::to_string(micros);
  text.insert(text.begin(), '"');
  return text.append("us\"");
}

// The answers without the terminator the simulator adds, repeated runs joined again.
std::vector<AnswerRun> withoutTerminator(const std::vector<AnswerRun>& runs, std::optional<std::uint8_t> terminator) {
  std::vector<AnswerRun> out;
  for (const AnswerRun& run : runs) {
    std::string bytes = run.bytes;
    // At most one byte goes: with LF as the terminator, "1\r\n" becomes "1\r". An empty answer
    // stays as it is, since back() needs a byte.
    if (terminator && !bytes.empty() && static_cast<std::uint8_t>(bytes.back()) == *terminator) bytes.pop_back();
    // Answers that differed only in the terminator are equal now: "1\n" twice and then "1" once
    // become one run of three. writeInstrument relies on this, as it takes a single run to mean
    // that the answer stayed the same.
    if (!out.empty() && out.back().bytes == bytes) out.back().count += run.count;
    else out.push_back({bytes, run.count});
  }
  return out;
}

// True when each answer parses as a block and at least one holds a byte above 127. Blocks of pure
// ASCII stay dialogues with readable strings, and so does a query with a blank or tab in its unit.
bool blockAnswers(const InferredQuery& q, const std::vector<AnswerRun>& runs) {
  if (runs.empty() || q.unit.find_first_of(" \t") != std::string::npos) return false;
  return std::all_of(runs.begin(), runs.end(), [](const AnswerRun& a) { return blockData(a.bytes).has_value(); }) &&
         std::any_of(runs.begin(), runs.end(), [](const AnswerRun& a) { return !ascii(a.bytes); });
}

// A bench name: the name ibfind opened the instrument by, else the identity's model field
// ("ORVANE SIM,DMM-100,..." gives "dmm-100"), else dev<pad>.
std::string nameFor(const InferredInstrument& instrument, const std::string& identity, std::set<std::string>& used,
                    std::vector<std::string>& notes) {
  if (!instrument.findName.empty()) {
    // A name refused here, as invalid or already taken, is reported through `notes`, and the
    // instrument then gets a made-up name like the others.
    if (sim::validInstrumentName(instrument.findName) && !used.count(lower(instrument.findName))) {
      used.insert(lower(instrument.findName));
      return instrument.findName;
    }
    notes.push_back("ibfind opened it as " + tomlString(instrument.findName) +
                    ", which a bench cannot name an instrument: ibfind of that name fails in the replay");
  }
  std::string name;
  const auto comma = identity.find(',');
  if (comma != std::string::npos) {
    // Without a second comma find gives npos and the length comes out huge, which substr cuts to
    // the rest of the text. A field "MODEL 12/A" gives "model-12a": the blank becomes a dash and
    // the slash is dropped.
    for (char c : identity.substr(comma + 1, identity.find(',', comma + 1) - comma - 1)) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x80 && std::isalnum(u)) name += static_cast<char>(std::tolower(u));
      else if ((c == '-' || c == '_' || c == ' ') && !name.empty() && name.back() != '-') name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Cut before the number that makes it unique is added, so the final name can be longer than 24.
  if (name.size() > 24) name.resize(24);
  if (name.empty() || name.rfind("gpib", 0) == 0) name = "dev" + std::to_string(instrument.address.pad);
  std::string unique = name;
  // The second "dmm-100" becomes "dmm-100-2", the third "dmm-100-3".
  for (int n = 2; used.count(lower(unique)); ++n) unique = name + "-" + std::to_string(n);
  used.insert(lower(unique));
  return unique;
}

// `count` is the total, while `shown` may hold only some of them: 25 counted with 20 shown adds a
// line about 5 more.
void writeLeftOut(std::ostream& out, const std::vector<std::string>& shown, std::size_t count, const char* indent) {
  for (const std::string& line : shown) out << indent << "# left out, " << commentText(line) << "\n";
  if (count > shown.size()) out << indent << "# left out, and " << (count - shown.size()) << " more like these\n";
}

// An instrument's table; gives the name it got.
std::string writeInstrument(std::ostream& out, const InferredInstrument& in, std::set<std::string>& used) {
  const std::optional<std::uint8_t> terminator = in.terminator;
  std::string identity;
  // One run goes in, so exactly one comes out and front() has something to refer to.
  if (in.identity) identity = withoutTerminator({{*in.identity, 1}}, terminator).front().bytes;
  std::vector<std::string> notes;
  const std::string name = nameFor(in, identity, used, notes);
  if (!in.standsIn.empty()) {
    out << "\n# " << addressText(in.address) << ": " << commentText(in.standsIn)
        << "\n[[instrument]]\nname = " << tomlString(name) << "\n";
    if (in.address.board != 0) out << "board = \"gpib" << in.address.board << "\"\n";
    out << "primary_address = " << in.address.pad << "\nlisten_only = true\n";
    return name;
  }

  out << "\n# " << addressText(in.address) << ": " << in.messages << " message(s), " << in.responses << " response(s)";
  if (in.pollCount) out << ", " << in.pollCount << " serial poll(s)";
  out << "\n[[instrument]]\nname = " << tomlString(name);
  if (!in.findName.empty() && name == in.findName) out << "  # the name ibfind opened it by";
  out << "\n";
  if (in.address.board != 0) out << "board = \"gpib" << in.address.board << "\"\n";
  out << "primary_address = " << in.address.pad << "\n";
  if (in.address.sad != 0) out << "secondary_address = " << in.address.sad << "\n";
  // An identity with bytes above 127 is not written under this key; it follows further down as an
  // *IDN? dialogue in hex.
  const bool identityAsText = in.identity && ascii(identity);
  if (identityAsText) out << "identity = " << tomlString(identity) << "\n";
  if (in.responses > 0) {
    if (terminator)
      out << "response_terminator = " << static_cast<int>(*terminator) << "  # "
          << tomlString(std::string(1, static_cast<char>(*terminator))) << "\n";
    else out << "response_terminator = \"\"  # responses ended without a common last byte\n";
  }
  if (in.assertsNoEoi)
    out << "asserts_eoi = false  # no read saw EOI: responses ended at their EOS byte, or reads got the "
           "terminator without END\n";
  // A self-test that answered the same number each time, as the simulator writes it, is the
  // instrument's result; other answers stay a dialogue.
  const InferredQuery* selfTest = nullptr;
  for (const InferredQuery& q : in.queries)
    if (q.unit == "*TST?" && !q.runs.empty()) selfTest = &q;
  if (selfTest) {
    const std::vector<AnswerRun> runs = withoutTerminator(selfTest->runs, terminator);
    const std::string& answer = runs.front().bytes;
    int result = 0;
    // The whole answer must be the plain decimal form of the number. "0" passes, "007" parses as 7
    // but does not print back the same, and "+0" does not parse at all. Clearing selfTest in those
    // cases sends the query back to the dialogues below.
    const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), result);
    if (runs.size() == 1 && error == std::errc() && end == answer.data() + answer.size() && result >= -32767 &&
        result <= 32767 && std::to_string(result) == answer)
      out << "self_test_result = " << answer << "  # the *TST? answer\n";
    else selfTest = nullptr;
  }
  if (in.triggerDurationMicros > 0)
    out << "trigger_duration = " << durationText(in.triggerDurationMicros)
        << "  # after a trigger, the program's wait for its service request took this long\n";
  if (!in.polls.empty()) {
    out << "status_bytes = [";
    bool first = true;
    // Runs are opened up again, so each poll keeps its place: 0x50 twice and then 0x00 give [0x50,
    // 0x50, 0x00].
    for (const AnswerRun& run : in.polls)
      for (std::size_t i = 0; i < run.count; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(run.bytes[0]));
        out << (first ? "" : ", ") << hex;
        first = false;
      }
    out << "]  # the serial polls, in order\n";
  }
  for (const std::string& note : notes) out << "# " << commentText(note) << "\n";
  writeLeftOut(out, in.leftOut, in.leftOutCount, "");

  if (in.identity && !identityAsText)
    out << "\n  [[instrument.dialogue]]  # the identity holds bytes above 127\n  message = \"*IDN?\"\n  "
        << answerValue(identity, "response") << "\n";
  // A block upload longer than a pattern is matched against is taken by a block's upload.
  std::vector<const InferredCommand*> longUploads;
  for (const InferredCommand& c : in.commands) {
    if (c.upload && c.longest > sim::kMaxPatternInput) {
      // Held back until the block queries are known, since one block can carry both the query and
      // its upload.
      longUploads.push_back(&c);
      continue;
    }
    out << "\n  [[instrument.dialogue]]\n";
    // The data is matched with [\s\S] because a dot does not match a line break, which a binary
    // block may contain.
    if (c.upload)
      out << "  pattern = " << tomlString(regexEscaped(c.unit) + "\\s*#[\\s\\S]*") << "  # a block upload\n";
    else out << "  message = " << tomlString(c.unit) << "\n";
    if (c.durationMicros > 0)
      out << "  duration = " << durationText(c.durationMicros)
          << "  # the program then waited this long for the operation to complete\n";
  }
  // Filled while the dialogues are written and turned into tables after them. The queries are
  // pointed to, not copied, so the pointers last as long as `in` does.
  std::vector<std::pair<const InferredQuery*, std::vector<AnswerRun>>> blocks;
  for (const InferredQuery& q : in.queries) {
    // The self-test is skipped only when self_test_result already holds its answer. A query that
    // got no answer and timed out gets no dialogue.
    if (&q == selfTest || (q.runs.empty() && q.timedOut)) continue;
    std::vector<AnswerRun> runs = withoutTerminator(q.runs, terminator);
    if (blockAnswers(q, runs)) {
      blocks.emplace_back(&q, std::move(runs));
      continue;
    }
    out << "\n  [[instrument.dialogue]]\n  message = " << tomlString(q.unit) << "\n";
    if (runs.empty()) continue;
    // One run is one repeated answer, so a single response is enough whatever the count. With
    // several runs each answer is listed: A twice and then B make three entries.
    if (runs.size() == 1) {
      out << "  " << answerValue(runs[0].bytes, "response") << "\n";
      continue;
    }
    out << "  sequence = [";
    bool first = true;
    for (const AnswerRun& run : runs)
      for (std::size_t i = 0; i < run.count; ++i) {
        out << (first ? "\n    " : ",\n    ") << sequenceEntry(run.bytes);
        first = false;
      }
    out << ",\n  ]  # answered in this order\n";
  }
  // Pairs by name alone: the upload "DATA" belongs to the query "DATA?". Null means there is no
  // such upload, and the query's block then has no `upload` key.
  auto uploadTo = [&](const std::string& query) -> const InferredCommand* {
    for (const InferredCommand* c : longUploads)
      if (c->unit + "?" == query) return c;
    return nullptr;
  };
  for (const auto& [q, runs] : blocks) {
    out << "\n  [[instrument.block]]\n  query = " << tomlString(q->unit) << "\n";
    if (const InferredCommand* c = uploadTo(q->unit))
      out << "  upload = " << tomlString(c->unit) << "  # a block upload longer than a pattern is matched against\n";
    // Answers are counted here, not runs, so one run of three equal answers becomes an array of
    // three. blockData has a value for each of them, because blockAnswers checked that before the
    // query was put in `blocks`.
    std::size_t answers = 0;
    for (const AnswerRun& run : runs) answers += run.count;
    if (answers == 1) {
      out << "  hex = \"\"\"\n" << hexText(*blockData(runs[0].bytes), 32) << "\"\"\"\n";
      continue;
    }
    out << "  hex = [  # answered in this order\n";
    for (const AnswerRun& run : runs)
      for (std::size_t i = 0; i < run.count; ++i)
        out << "\"\"\"\n" << hexText(*blockData(run.bytes), 32) << "\"\"\",\n";
    out << "  ]\n";
  }
  // An upload no block query of the recording reads back: a block of its own holds it.
  for (const InferredCommand* c : longUploads) {
    // An upload already named in a query's block above needs no second one.
    if (std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return uploadTo(b.first->unit) == c; }))
      continue;
    out << "\n  [[instrument.block]]  # a block upload longer than a pattern is matched against; the recording\n"
           "  # never read it back, so the query only answers what was uploaded last\n  query = "
        << tomlString(c->unit + "?") << "\n  upload = " << tomlString(c->unit) << "\n  hex = \"\"\"\n"
        << hexText(c->lastBlock, 32) << "\"\"\"\n";
  }
  return name;
}

void writeFault(std::ostream& out, const std::string& instrument, const InferredFault& fault) {
  out << "\n# " << commentText(fault.why) << "\n[[fault]]\ninstrument = " << tomlString(instrument) << "\nkind = \""
      << fault.kind << "\"\non = " << tomlString(fault.on) << "\noccurrence = " << fault.occurrence << "\n";
  if (fault.times > 1) out << "times = " << fault.times << "\n";
  if (fault.lastsMicros) {
    // Capped at one hour, then written in the largest unit that divides it: 2000000 gives "2s",
    // 1500000 gives "1500ms" and 1500 gives "1500us".
    const std::int64_t lasts = std::min(*fault.lastsMicros, kLongestTime);
    out << "lasts = \""
        << (lasts % 1000000 == 0 ? std::to_string(lasts / 1000000) + "s"
            : lasts % 1000 == 0  ? std::to_string(lasts / 1000) + "ms"
                                 : std::to_string(lasts) + "us")
        << "\"\n";
  }
}

}  // namespace

std::string benchToml(const RecordingSummary& recording, const std::vector<InferredInstrument>& instruments) {
  std::ostringstream out;
  out << "# Bench made by orvane-bench from-trace from the recording " << commentText(recording.name) << "\n";
  out << "# Recorded " << commentText(recording.firstTime) << " to " << commentText(recording.lastTime) << ", "
      << recording.calls << " driver calls.\n";
  for (const std::string& note : recording.notes) out << "# " << commentText(note) << "\n";
  out << "#\n# One instrument for each address that answered. Each message the program sent\n"
         "# is a dialogue; a query answered differently each time answers in the same order.\n"
         "# Common commands of the status registers (*CLS, *ESE, *SRE, *OPC...) are left to\n"
         "# the simulator's IEEE 488.2 status model, which asserts SRQ; serial polls answer\n"
         "# the recorded status bytes.\n";
  writeLeftOut(out, recording.leftOut, recording.leftOutCount, "");
  std::set<std::string> used;
  // Names ibfind knew come first, so that no made-up name takes one of them.
  for (const InferredInstrument& in : instruments)
    if (!in.findName.empty() && sim::validInstrumentName(in.findName)) used.insert(lower(in.findName));
  // Kept back because a fault needs the name that writeInstrument returns. The pointers lead into
  // `instruments`, which outlives this list.
  std::vector<std::pair<std::string, const InferredFault*>> faults;
  for (const InferredInstrument& in : instruments) {
    // nameFor refuses a name found in `used`, so the reservation is lifted right before the
    // instrument claims its own name.
    if (!in.findName.empty()) used.erase(lower(in.findName));
    const std::string name = writeInstrument(out, in, used);
    for (const InferredFault& fault : in.faults) faults.emplace_back(name, &fault);
  }
  if (!faults.empty())
    out << "\n# The failures of the recording, made to happen again where they happened (docs: faults.md).\n";
  for (const auto& [name, fault] : faults) writeFault(out, name, *fault);
  return out.str();
}

}  // namespace orvane::benchtool
