// Reads a bench file (TOML) into instruments. Every fault is reported with
// the file, the line of the offending key or table and the reason; reading
// goes on after a fault so that one pass finds them all, and a bench with a
// fault has no instruments. Nothing thrown here leaves the library.
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "simdriver/bench/bench_reading.h"
#include "simdriver/bench/dialogue_pattern.h"
#include "simdriver/bench/fault_reader.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bench/instrument_model.h"
#include "simdriver/bench/message_scanner.h"
#include "simdriver/bench/scpi_header.h"
#include "simdriver/bench/simulated_instrument.h"
#include "simdriver/bench/toml_text_guard.h"

namespace orvane::sim {
// The helpers every table reader shares (bench_reading.h); the readers of this file use them too.
namespace bench_reading {

// toml++ counts lines from 1, the same way benchErrorText prints them; there a line of 0 means no
// position.
int lineOf(const toml::source_region& region) { return static_cast<int>(region.begin.line); }

// Leaves the current reader by exception. The nearest faults.attempt around it lists the fault,
// and reading goes on after that attempt, so whatever follows a fail inside the same attempt is
// skipped.
[[noreturn]] void fail(const toml::node& where, std::string reason) {
  throw Fault{lineOf(where.source()), std::move(reason)};
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have. Names are compared through this function, so that their case
// does not matter.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The keys a table may hold; each other one is a fault at its own line.
void checkKeys(Faults& faults, const toml::table& table, std::initializer_list<std::string_view> allowed,
               std::string_view what) {
  // Unknown keys go straight onto the list instead of through fail, so all of them are reported
  // and the caller still reads the keys it knows.
  for (auto&& [key, node] : table) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key.str() == name;
    if (!known)
      faults.list.push_back(
          {lineOf(key.source()), "unknown key '" + std::string(key.str()) + "' in " + std::string(what)});
  }
}

// The type check has to come first: as_string gives null for a node of another type. The first
// star takes the toml value, the second the string inside it.
std::string text(const toml::node& node, std::string_view key) {
  if (!node.is_string()) fail(node, std::string(key) + " must be a string");
  return **node.as_string();
}

bool flag(const toml::node& node, std::string_view key) {
  if (!node.is_boolean()) fail(node, std::string(key) + " must be true or false");
  return **node.as_boolean();
}

// Both bounds are allowed values. With 1..30, a primary_address of 31 gives "primary_address 31 is
// outside 1..30".
std::int64_t integer(const toml::node& node, std::string_view key, std::int64_t min, std::int64_t max) {
  if (!node.is_integer()) fail(node, std::string(key) + " must be an integer");
  std::int64_t value = **node.as_integer();
  if (value < min || value > max)
    fail(node, std::string(key) + " " + std::to_string(value) + " is outside " + std::to_string(min) + ".." +
                   std::to_string(max));
  return value;
}

double number(const toml::node& node, std::string_view key) {
  // An integer is taken as well, so that `max = 30` means the same as `max = 30.0`. The finite
  // check below matters because TOML has inf and nan as floating point values.
  if (node.is_integer()) return static_cast<double>(**node.as_integer());
  if (!node.is_floating_point()) fail(node, std::string(key) + " must be a number");
  double value = **node.as_floating_point();
  if (!std::isfinite(value)) fail(node, std::string(key) + " must be a finite number");
  return value;
}

const toml::node* find(const toml::table& table, std::string_view key) { return table.get(key); }

// A missing key has no line of its own, so the fault is put at the table that lacks it. The
// returned reference points into the parsed document and is valid only as long as that is.
const toml::node& require(const toml::table& table, std::string_view key, std::string_view what) {
  const toml::node* node = table.get(key);
  if (!node) fail(table, std::string(what) + " needs '" + std::string(key) + "'");
  return *node;
}

// "250us", "20ms", "1.5s": simulated microseconds.
SimTime duration(const toml::node& node, std::string_view key) {
  std::string value = text(node, key);
  // Splits at the first character that is neither digit nor dot: "1.5s" gives "1.5" and "s", hence
  // 1.5 * 1e6 = 1500000 microseconds. A bare "250" has no unit, so its scale is 0 and it is
  // refused; "-5ms" is refused because its amount is empty.
  std::size_t unitAt = value.find_first_not_of("0123456789.");
  std::string amount = value.substr(0, unitAt);
  std::string unit = unitAt == std::string::npos ? "" : value.substr(unitAt);
  std::optional<double> parsed = amount.empty() ? std::nullopt : parseDecimal(amount);
  double scale = unit == "us" ? 1 : unit == "ms" ? 1e3 : unit == "s" ? 1e6 : 0;
  if (!parsed || scale == 0)
    fail(node, std::string(key) + " '" + value + "' is not a duration like \"250us\", \"20ms\" or \"1.5s\"");
  double micros = *parsed * scale;
  // The limit is checked before rounding, in microseconds: 3600e6 is one hour and still allowed.
  // Rounding goes to the nearest microsecond, so "0.4us" becomes 0.
  if (micros > 3600e6) fail(node, std::string(key) + " '" + value + "' is longer than an hour");
  return static_cast<SimTime>(std::llround(micros));
}

// A one-character string, a byte value 0..255, or "" for none.
std::optional<std::uint8_t> terminator(const toml::node& node, std::string_view key) {
  if (node.is_integer()) return static_cast<std::uint8_t>(integer(node, key, 0, 255));
  if (!node.is_string()) fail(node, std::string(key) + " must be a one-character string, a byte value 0..255 or \"\"");
  std::string value = **node.as_string();
  // An empty string switches the terminator off. That differs from leaving the key out, where the
  // caller does not come here and the configured default stays.
  if (value.empty()) return std::nullopt;
  // The size is counted in bytes. A character above 127 takes two or more bytes in TOML's UTF-8
  // and so cannot be given as a string.
  if (value.size() != 1) fail(node, std::string(key) + " must be one character (give bytes above 127 as a number)");
  return static_cast<std::uint8_t>(value[0]);
}

NumberFormat format(const toml::table& table) {
  const toml::node* node = find(table, "format");
  // Without the key the default format applies; a format that is present but unusable is a fault
  // and does not fall back to it.
  if (!node) return NumberFormat{};
  std::optional<NumberFormat> parsed = parseNumberFormat(text(*node, "format"));
  if (!parsed)
    fail(*node,
         "format '" + text(*node, "format") + "' needs exactly one of %e %f %g %d (with flags, width, precision)");
  return *parsed;
}

// Short and long forms, optional nodes in brackets: "SYSTem:ERRor[:NEXT]?".
void checkNotation(const toml::node& node, std::string_view key, const std::string& header) {
  // The parsed header is dropped; this only asks whether it parses, and passes on the parser's own
  // explanation when it does not.
  std::string problem;
  if (!ScpiHeader::parse(header, &problem)) fail(node, std::string(key) + " '" + header + "': " + problem);
}

// A command header or query as the instrument compares it: one word, and
// not one that the common commands take first.
std::string header(const toml::node& node, std::string_view key, bool query) {
  std::string value = text(node, key);
  bool blank = value.find_first_of(" \t\r\n;") != std::string::npos;
  if (value.empty() || blank)
    fail(node, std::string(key) + " '" + value + "' must be one header without blanks or ';'");
  // The empty value was refused above, so back() has a character to read. The test fails when the
  // two sides differ: "VOLT" as a query and "VOLT?" as a command are both refused.
  if (query != (value.back() == '?'))
    fail(node, std::string(key) + " '" + value + (query ? "' must end with '?'" : "' must not end with '?'"));
  checkNotation(node, key, value);
  if (SimulatedInstrument::takenByCommonCommands(value))
    fail(node, std::string(key) + " '" + value +
                   "' is a common command, which the instrument answers itself before any property, reading or block");
  return value;
}

// Returns the array itself, so the document must outlive its use. The check that it holds tables
// is what lets callers dereference as_table() on each item. For the key "dialogue" the message
// asks for [[instrument.dialogue]], for "board" just [[board]].
const toml::array& tablesOf(const toml::node& node, std::string_view key) {
  const toml::array* array = node.as_array();
  if (!array || !array->is_array_of_tables())
    fail(node, std::string(key) + " must be tables: write [[" +
                   (key == "instrument" || key == "board" || key == "fault" ? "" : "instrument.") + std::string(key) +
                   "]]");
  return *array;
}

// Bytes written as hex digits, blanks between them ignored: a block's `hex`, a dialogue's `response_hex`.
std::vector<std::uint8_t> hexBytes(const toml::node& node, std::string_view key) {
  std::string value = text(node, key);
  std::vector<std::uint8_t> bytes;
  // Holds the first digit of a pair, or -1 between pairs. For "1F" the '1' sets it to 1 and the
  // 'F' completes the byte 1 * 16 + 15 = 31. Blanks are skipped without touching it, so "1 F"
  // gives the same byte.
  int high = -1;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // The isxdigit test guards std::stoi, which throws its own exception for a character that is
    // no digit; -1 lets the fault below name the character instead.
    int digit = std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
    if (digit < 0) fail(node, std::string(key) + " has '" + c + "', not a hex digit");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) fail(node, std::string(key) + " has an odd number of digits");
  return bytes;
}

// A dialogue's message is one unit: the instrument ends a message at its
// terminator and a unit at ';', outside strings and blocks, as it scans them.
bool holdsOneUnit(const std::string& message, std::optional<std::uint8_t> terminator) {
  // feed returning true means that the terminator ended the message inside the text, so more than
  // a plain unit was written. Otherwise the scanner's units are counted: "VOLT 1;CURR 2" gives two
  // and is refused.
  MessageScanner scanner(terminator);
  for (std::size_t i = 0; i < message.size(); ++i)
    if (scanner.feed(static_cast<std::uint8_t>(message[i]))) return false;
  return scanner.takeUnits().size() == 1;
}

// Unknown keys are listed, but the first other fault ends this dialogue by exception. The caller's
// attempt lists it and the dialogue is not added, so a second fault in the same table shows up
// only after the first is corrected. `terminator` must be the instrument's final input terminator.
Dialogue readDialogue(Faults& faults, const toml::table& table, std::optional<std::uint8_t> terminator) {
  checkKeys(faults, table, {"message", "pattern", "response", "response_hex", "sequence", "duration"}, "a dialogue");
  const toml::node* message = find(table, "message");
  const toml::node* pattern = find(table, "pattern");
  // Both negations are equal when both keys are present or both are missing, so this demands
  // exactly one of them.
  if (!message == !pattern) fail(table, "a dialogue needs either 'message' or 'pattern'");
  Dialogue dialogue;
  if (message) {
    dialogue.message = text(*message, "message");
    // Units are compared without their outer blanks.
    std::size_t first = dialogue.message.find_first_not_of(" \t\r\n");
    // An all-blank message leaves both positions at npos, which is why the emptiness test comes
    // before the substr. For "  *IDN? " first is 2 and last is 6, so five characters remain.
    std::size_t last = dialogue.message.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) fail(*message, "message must not be empty");
    dialogue.message = dialogue.message.substr(first, last - first + 1);
    if (!holdsOneUnit(dialogue.message, terminator))
      fail(*message, "message '" + dialogue.message +
                         "' holds ';' or the input terminator, which end a unit: no unit can match it (give each "
                         "unit a dialogue of its own)");
    // Only the first word is a header in SCPI notation; what follows it are arguments. For "VOLT
    // 5" just "VOLT" is checked.
    checkNotation(*message, "message", dialogue.message.substr(0, dialogue.message.find_first_of(" \t\r\n")));
  } else {
    dialogue.patternText = text(*pattern, "pattern");
    dialogue.usesPattern = true;
    std::string problem;
    std::optional<DialoguePattern> compiled = DialoguePattern::compile(dialogue.patternText, &problem);
    // Compiling here turns a bad expression into a fault with the line of the pattern, and the
    // dialogue then keeps the compiled form beside its text.
    if (!compiled)
      fail(*pattern, "pattern '" + dialogue.patternText + "' is not a valid regular expression (" + problem + ")");
    dialogue.pattern = std::move(*compiled);
  }
  if (const toml::node* response = find(table, "response")) {
    dialogue.response = text(*response, "response");
    dialogue.hasResponse = true;
    // Checks the group references of a pattern's response. "$$" stands for one '$' and is skipped
    // as a pair, so "$$1" holds no reference. "$2" with a pattern of one group is a fault, while
    // "$0" passes with any number of groups. A message's response is not a template, so the loop
    // does not run for it.
    std::size_t groups = dialogue.usesPattern ? dialogue.pattern.groupCount() : 0;
    for (std::size_t i = 0; dialogue.usesPattern && i + 1 < dialogue.response.size(); ++i) {
      char next = dialogue.response[i + 1];
      if (dialogue.response[i] != '$') continue;
      if (next == '$') ++i;
      else if (next >= '0' && next <= '9' && static_cast<std::size_t>(next - '0') > groups)
        fail(*response,
             "response uses $" + std::string(1, next) + " but the pattern has " + std::to_string(groups) + " group(s)");
    }
  }
  // Any bytes, as hex digits; a pattern's template then holds them literally ($ as $$).
  auto bytesResponse = [&](const toml::node& node) {
    const std::vector<std::uint8_t> bytes = hexBytes(node, "response_hex");
    std::string response;
    for (std::uint8_t b : bytes)
      response += dialogue.usesPattern && b == '$' ? "$$" : std::string(1, static_cast<char>(b));
    return response;
  };
  if (const toml::node* hex = find(table, "response_hex")) {
    // hasResponse also tells that an earlier key already gave the answer. The three keys are
    // looked up in the order response, response_hex, sequence, and the later one present takes the
    // blame.
    if (dialogue.hasResponse) fail(*hex, "a dialogue has one of 'response', 'response_hex' or 'sequence'");
    dialogue.response = bytesResponse(*hex);
    dialogue.hasResponse = true;
  }
  if (const toml::node* sequence = find(table, "sequence")) {
    if (dialogue.hasResponse) fail(*sequence, "a dialogue has one of 'response', 'response_hex' or 'sequence'");
    const toml::array* list = sequence->as_array();
    if (!list || list->empty()) fail(*sequence, "sequence must be a list of responses");
    // An entry is either a plain string or a table with response_hex, and both kinds may be mixed
    // in one list. The entries keep the order of the file.
    for (const toml::node& item : *list) {
      const toml::table* entry = item.as_table();
      if (!entry) {
        dialogue.sequence.push_back(text(item, "each response"));
        continue;
      }
      checkKeys(faults, *entry, {"response_hex"}, "a response of a sequence");
      const toml::node* hex = find(*entry, "response_hex");
      if (!hex) fail(item, "a response of a sequence is a string or { response_hex = \"...\" }");
      dialogue.sequence.push_back(bytesResponse(*hex));
    }
    // With a sequence the answers stay in `sequence` and `response` remains empty, so this flag is
    // what marks the dialogue as one that answers.
    dialogue.hasResponse = true;
  }
  if (const toml::node* node = find(table, "duration")) dialogue.duration = duration(*node, "duration");
  return dialogue;
}

// A suffix unit ("V", "HZ", "OHM"), in capitals; letters only.
std::string unitName(const toml::node& node) {
  std::string name = text(node, "unit");
  if (name.empty()) fail(node, "unit must be letters, as \"V\" or \"HZ\"");
  // Letters are folded by plain ASCII ranges, so the locale has no say: "ohm" becomes "OHM", while
  // "m/s" is refused at the '/'.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') fail(node, "unit must be letters, as \"V\" or \"HZ\"");
  }
  return name;
}

// A property and a reading are read key by key: each fault is listed, and a
// bench with any fault has no instruments, so what is left unread is never used.
Property readProperty(Faults& faults, const toml::table& table) {
  checkKeys(faults, table, {"name", "set", "get", "default", "min", "max", "format", "choices", "unit"}, "a property");
  Property property;
  faults.attempt([&] { property.name = text(require(table, "name", "a property"), "name"); });
  // These two flags say that the key was read without a fault, not that it was present. The check
  // below needs both: if `set` was there but wrong, its own fault is enough, and a second one
  // claiming that `set` or `get` is missing would mislead.
  const bool setter = faults.attempt([&] {
    if (const toml::node* node = find(table, "set")) property.setter = header(*node, "set", false);
  });
  const bool getter = faults.attempt([&] {
    if (const toml::node* node = find(table, "get")) property.getter = header(*node, "get", true);
  });
  faults.attempt([&] {
    if (setter && getter && property.setter.empty() && property.getter.empty())
      fail(table, "property '" + property.name + "' needs 'set' or 'get'");
  });
  const toml::node* initial = nullptr;
  // The type of the default decides what kind of property this is and which other keys fit.
  // Without it none of them can be judged, so the reader stops here with the faults found so far.
  if (!faults.attempt([&] { initial = &require(table, "default", "a property"); })) return property;
  const toml::node* min = find(table, "min");
  const toml::node* max = find(table, "max");
  const toml::node* choices = find(table, "choices");
  const toml::node* unit = find(table, "unit");
  if (initial->is_number()) {
    faults.attempt([&] {
      if (choices) fail(*choices, "choices belong to a property whose default is a string");
    });
    NumberSetting setting;
    // Each is read even when an earlier one failed, so that all are listed.
    const bool readDefault = faults.attempt([&] { setting.defaultValue = number(*initial, "default"); });
    const bool readMin = faults.attempt([&] {
      if (min) setting.min = number(*min, "min");
    });
    const bool readMax = faults.attempt([&] {
      if (max) setting.max = number(*max, "max");
    });
    const bool bounds = readDefault && readMin && readMax;
    faults.attempt([&] {
      // The bounds are compared only when all three values were read, as a value that failed would
      // still hold its initial content. With min = 0 and max = 30 a default of 30 passes and 31
      // does not. If min is above max, just that is reported.
      if (!bounds) return;
      if (setting.min && setting.max && *setting.min > *setting.max) fail(*min, "min is above max");
      if ((setting.min && setting.defaultValue < *setting.min) || (setting.max && setting.defaultValue > *setting.max))
        fail(*initial, "default is outside min..max");
    });
    faults.attempt([&] { setting.format = format(table); });
    faults.attempt([&] {
      if (unit) setting.unit = unitName(*unit);
    });
    property.setting = setting;
    return property;
  }
  // Keys that fit numbers alone each get an attempt of their own, so a property with stray `unit`,
  // `min` and `max` reports all three at their own lines. Both the true/false and the string kind
  // pass through these checks.
  faults.attempt([&] {
    if (unit) fail(*unit, "unit belongs to a property whose default is a number");
  });
  faults.attempt([&] {
    if (min) fail(*min, "min belongs to a property whose default is a number");
  });
  faults.attempt([&] {
    if (max) fail(*max, "max belongs to a property whose default is a number");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "format"))
      fail(*node, "format belongs to a property whose default is a number");
  });
  if (initial->is_boolean()) {
    faults.attempt([&] {
      if (choices) fail(*choices, "choices belong to a property whose default is a string");
    });
    property.setting = BoolSetting{flag(*initial, "default")};
    return property;
  }
  // One attempt covers the whole string kind, since each step builds on the one before. `setting`
  // is stored at its end, so a fault leaves property.setting at its initial state.
  faults.attempt([&] {
    if (!initial->is_string()) fail(*initial, "default must be a number, true/false, or one of the choices");
    ChoiceSetting setting;
    setting.defaultValue = text(*initial, "default");
    if (!choices) fail(*initial, "a property with a string default needs 'choices'");
    const toml::array* list = choices->as_array();
    if (!list || list->empty()) fail(*choices, "choices must be a list of strings");
    for (const toml::node& choice : *list) setting.choices.push_back(text(choice, "each choice"));
    bool found = false;
    // The match ignores case, and the default then takes the spelling of the list: "volt" with
    // choices "VOLT" and "CURR" is stored as "VOLT". The setting's default is therefore one of its
    // choices letter for letter.
    for (std::string& choice : setting.choices) {
      if (lower(choice) == lower(setting.defaultValue)) {
        setting.defaultValue = choice;
        found = true;
      }
    }
    if (!found) fail(*initial, "default '" + setting.defaultValue + "' is not one of the choices");
    property.setting = setting;
  });
  return property;
}

// follows = { instrument = "psu", property = "voltage", gain = 1, offset = 0, noise = 0, limit = [min, max] }
ReadingLink readLink(Faults& faults, const toml::node& node) {
  // A `follows` that is no table throws to the caller's attempt. Below that, faults are listed
  // here key by key, so the link is returned even when some of its keys could not be read.
  const toml::table* table = node.as_table();
  if (!table) fail(node, "follows must be a table: { instrument = \"...\", property = \"...\" }");
  checkKeys(faults, *table, {"instrument", "property", "gain", "offset", "noise", "limit"}, "follows");
  ReadingLink link;
  // The line is kept because the target can be looked up only after the whole bench is read;
  // checkLinks then reports with it.
  link.line = lineOf(node.source());
  faults.attempt([&] { link.instrument = text(require(*table, "instrument", "follows"), "instrument"); });
  faults.attempt([&] { link.property = text(require(*table, "property", "follows"), "property"); });
  faults.attempt([&] {
    if (const toml::node* gain = find(*table, "gain")) link.gain = number(*gain, "gain");
  });
  faults.attempt([&] {
    if (const toml::node* offset = find(*table, "offset")) link.offset = number(*offset, "offset");
  });
  faults.attempt([&] {
    if (const toml::node* noise = find(*table, "noise")) {
      link.noise = number(*noise, "noise");
      if (link.noise < 0) fail(*noise, "noise must not be negative");
    }
  });
  faults.attempt([&] {
    // The limit is optional, and a missing one leaves both ends unset. When given, both ends must
    // be numbers; [5, 5] is allowed, [5, 1] is not.
    const toml::node* limit = find(*table, "limit");
    if (!limit) return;
    const toml::array* pair = limit->as_array();
    if (!pair || pair->size() != 2) fail(*limit, "limit must be [min, max]");
    link.min = number(*pair->get(0), "limit");
    link.max = number(*pair->get(1), "limit");
    if (*link.min > *link.max) fail(*limit, "limit must be [min, max] with min not above max");
  });
  return link;
}

Reading readReading(Faults& faults, const toml::table& table, bool talkOnly) {
  checkKeys(faults, table, {"query", "value", "sequence", "range", "follows", "format", "duration"}, "a reading");
  Reading reading;
  faults.attempt([&] {
    // `query` may be left out for a talk-only instrument alone; the reading's query then stays
    // empty.
    if (const toml::node* node = find(table, "query")) reading.query = header(*node, "query", true);
    else if (!talkOnly) fail(table, "a reading needs 'query'");
  });
  faults.attempt([&] {
    const toml::node* value = find(table, "value");
    const toml::node* sequence = find(table, "sequence");
    const toml::node* range = find(table, "range");
    const toml::node* follows = find(table, "follows");
    // Counts the keys present. Exactly one passes, so once `follows` and `value` have returned
    // below, one of `sequence` and `range` is certain to be non-null.
    if ((value ? 1 : 0) + (sequence ? 1 : 0) + (range ? 1 : 0) + (follows ? 1 : 0) != 1)
      fail(table, "a reading needs exactly one of 'value', 'sequence', 'range' or 'follows'");
    if (follows) {
      reading.kind = Reading::Kind::Follows;
      reading.follows = readLink(faults, *follows);
      return;
    }
    if (value) {
      reading.values.push_back(number(*value, "value"));
      return;
    }
    const toml::node& list = sequence ? *sequence : *range;
    const toml::array* array = list.as_array();
    if (!array || array->empty())
      fail(list, sequence ? "sequence must be a list of numbers" : "range must be [min, max]");
    for (const toml::node& item : *array) reading.values.push_back(number(item, sequence ? "each value" : "range"));
    reading.kind = sequence ? Reading::Kind::Sequence : Reading::Kind::Random;
    // The size is tested before the elements, so values[1] exists when it is read. [1, 5] and [3,
    // 3] pass; [5, 1] and a list of three numbers are refused.
    if (range && (reading.values.size() != 2 || reading.values[0] > reading.values[1]))
      fail(list, "range must be [min, max] with min not above max");
  });
  faults.attempt([&] { reading.format = format(table); });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "duration")) reading.duration = duration(*node, "duration");
  });
  return reading;
}

// Like a dialogue, a block stops at its first fault besides unknown keys, and the caller then
// leaves it out.
BlockResponse readBlock(Faults& faults, const toml::table& table) {
  checkKeys(faults, table, {"query", "hex", "pattern", "length", "upload", "duration"}, "a block");
  BlockResponse block;
  block.query = header(require(table, "query", "a block"), "query", true);
  const toml::node* hex = find(table, "hex");
  const toml::node* pattern = find(table, "pattern");
  const toml::node* length = find(table, "length");
  if (!hex == !pattern) fail(table, "a block needs either 'hex' or 'pattern'");
  if (hex) {
    if (length) fail(*length, "length belongs to a block with a pattern");
    if (const toml::array* list = hex->as_array()) {
      if (list->empty()) fail(*hex, "hex must be the bytes, or a list of answers each given as bytes");
      // For a list of answers all go into `sequence`, and `data` also takes the first, so `data`
      // is filled in either form. The list was checked not to be empty, which front() needs.
      for (const toml::node& item : *list) block.sequence.push_back(hexBytes(item));
      block.data = block.sequence.front();
    } else {
      block.data = hexBytes(*hex);
    }
  } else {
    std::string kind = text(*pattern, "pattern");
    if (kind != "ramp") fail(*pattern, "pattern '" + kind + "' is unknown (known: \"ramp\")");
    if (!length) fail(table, "a block with a pattern needs 'length'");
    // Up to 1 << 20 = 1048576 bytes, and 0 gives an empty block. The ramp counts up and wraps
    // after 255: a length of 258 ends with 254, 255, 0, 1.
    auto count = static_cast<std::size_t>(integer(*length, "length", 0, 1 << 20));
    for (std::size_t i = 0; i < count; ++i) block.data.push_back(static_cast<std::uint8_t>(i % 256));
  }
  if (const toml::node* node = find(table, "upload")) block.uploadHeader = header(*node, "upload", false);
  if (const toml::node* node = find(table, "duration")) block.duration = duration(*node, "duration");
  return block;
}

// Compares whole names, so "gpib00" is refused. The case must already be folded by the caller.
bool validBoard(const std::string& board) {
  for (int index = 0; index < benchBoardCount; ++index)
    if (board == "gpib" + std::to_string(index)) return true;
  return false;
}

// Reads one instrument. `known` says whether its name and address were read,
// so that the bench can compare them with the other instruments'.
InstrumentModel readInstrument(Faults& faults, const toml::table& table, bool* known) {
  checkKeys(faults, table,
            {"name",
             "board",
             "primary_address",
             "secondary_address",
             "identity",
             "input_terminator",
             "response_terminator",
             "asserts_eoi",
             "response_delay",
             "talk_only",
             "listen_only",
             "powered_on",
             "trigger_duration",
             "self_test_result",
             "seed",
             "status_bytes",
             "dialogue",
             "property",
             "reading",
             "block"},
            "an instrument");
  InstrumentModel model;
  // A reference into the model that is returned, so what is written here ends up there. The tables
  // further down also read from it, which is why the plain settings come first.
  InstrumentConfig& config = model.config;
  const bool named = faults.attempt([&] {
    const toml::node& name = require(table, "name", "an instrument");
    config.name = text(name, "name");
    if (!validInstrumentName(config.name))
      fail(name, "name '" + config.name + "' must be 1 to 31 letters, digits, '_' or '-', and not a board name");
  });
  const bool onBoard = faults.attempt([&] {
    if (const toml::node* node = find(table, "board")) {
      config.board = lower(text(*node, "board"));
      if (!validBoard(config.board))
        fail(*node, "board '" + text(*node, "board") + "' must be gpib0 .. gpib" + std::to_string(benchBoardCount - 1));
    }
  });
  const bool addressed = faults.attempt([&] {
    const toml::node& primary = require(table, "primary_address", "an instrument");
    // Zero would fail the range below too; it is caught first to give the real reason.
    if (primary.is_integer() && **primary.as_integer() == 0)
      fail(primary, "primary_address 0 is the board's own address");
    config.primaryAddress = static_cast<int>(integer(primary, "primary_address", 1, 30));
  });
  const bool secondary = faults.attempt([&] {
    if (const toml::node* node = find(table, "secondary_address")) {
      // Accepts both ways of writing the address and stores the second: 5 becomes 0x60 + 5 = 101,
      // and 101 stays 101. The range in between, 31..95, is refused. Even 0 is stored as 0x60,
      // which leaves a stored 0 free to mean that there is no secondary address.
      auto value = static_cast<int>(integer(*node, "secondary_address", 0, 0x7E));
      if (value > 30 && value < 0x60) fail(*node, "secondary_address must be 0..30 (or 96..126 as ibdev writes it)");
      config.secondaryAddress = value <= 30 ? 0x60 + value : value;
    }
  });
  *known = named && onBoard && addressed && secondary;
  // Set after the name was read because it contains it: "psu" gives "ORVANE SIM,psu,0000,1.0". An
  // `identity` key replaces the whole text.
  config.identity = "ORVANE SIM," + config.name + ",0000,1.0";
  faults.attempt([&] {
    if (const toml::node* node = find(table, "identity")) config.identity = text(*node, "identity");
  });
  bool endings = faults.attempt([&] {
    if (const toml::node* node = find(table, "input_terminator"))
      config.inputTerminator = terminator(*node, "input_terminator");
  });
  // The attempt stands to the left of && on purpose. The other way round, a fault in the first key
  // would short-circuit the expression, and this key would go unread and its faults unlisted.
  endings = faults.attempt([&] {
    if (const toml::node* node = find(table, "response_terminator"))
      config.responseTerminator = terminator(*node, "response_terminator");
  }) && endings;
  endings = faults.attempt([&] {
    if (const toml::node* node = find(table, "asserts_eoi")) config.assertsEoi = flag(*node, "asserts_eoi");
  }) && endings;
  faults.attempt([&] {
    // Judged only when all three keys were read without a fault; a terminator that failed to read
    // would otherwise look like a missing one. Without EOI and without a terminator a listener
    // could not tell where a message ends.
    if (endings && !config.assertsEoi && !config.responseTerminator)
      fail(table, "an instrument that asserts no EOI needs a response_terminator to end its messages");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "response_delay"))
      config.responseDelay = duration(*node, "response_delay");
  });
  bool roles = faults.attempt([&] {
    if (const toml::node* node = find(table, "talk_only")) config.talkOnly = flag(*node, "talk_only");
  });
  // Same order as for the endings above: the attempt runs first, so both flags are read whatever
  // happened to the other.
  roles = faults.attempt([&] {
    if (const toml::node* node = find(table, "listen_only")) config.listenOnly = flag(*node, "listen_only");
  }) && roles;
  faults.attempt([&] {
    if (roles && config.talkOnly && config.listenOnly)
      fail(table, "an instrument cannot be both talk_only and listen_only");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "powered_on")) config.poweredOn = flag(*node, "powered_on");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "trigger_duration"))
      model.triggerDuration = duration(*node, "trigger_duration");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "self_test_result"))
      model.selfTestResult = static_cast<int>(integer(*node, "self_test_result", -32767, 32767));
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "status_bytes")) {
      const toml::array* list = node->as_array();
      if (!list) fail(*node, "status_bytes must be a list of bytes 0..255");
      // Read in order inside one attempt, so the first byte outside 0..255 ends the list and is
      // the one reported.
      for (const toml::node& item : *list)
        model.statusBytes.push_back(static_cast<std::uint8_t>(integer(item, "each status byte", 0, 255)));
    }
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "seed"))
      model.seed = static_cast<std::uint32_t>(integer(*node, "seed", 0, std::numeric_limits<std::uint32_t>::max()));
  });

  // Each table below the instrument is read on its own: a fault in one does not hide the next.
  auto each = [&](std::string_view key, auto read) {
    // The outer attempt catches a key that does not hold tables at all, the inner one a fault in a
    // single table. A table whose reader throws is not added to the model; the one after it is
    // still read.
    faults.attempt([&] {
      if (const toml::node* node = find(table, key))
        for (const toml::node& item : tablesOf(*node, key)) faults.attempt([&] { read(*item.as_table()); });
    });
  };
  // The order of these four matters. Dialogues need the input terminator read above, and readings
  // are compared with the getters of the properties, which must therefore be complete by then.
  each("dialogue",
       [&](const toml::table& t) { model.dialogues.push_back(readDialogue(faults, t, config.inputTerminator)); });
  each("property", [&](const toml::table& t) { model.properties.push_back(readProperty(faults, t)); });
  each("reading", [&](const toml::table& t) {
    model.readings.push_back(readReading(faults, t, config.talkOnly));
    const std::string& query = model.readings.back().query;
    // Compares parsed headers instead of their text, through the short spelling, so that a query
    // "VOLT?" is recognised as the getter "VOLTage?". One such clash is enough for a reading,
    // hence the break.
    const std::optional<ScpiHeader> reading = ScpiHeader::parse(query, nullptr);
    for (const Property& property : model.properties) {
      const std::optional<ScpiHeader> getter = ScpiHeader::parse(property.getter, nullptr);
      if (!reading || !getter || !getter->matches(reading->shortSpelling())) continue;
      faults.attempt([&] {
        fail(*find(t, "query"), "query '" + query + "' is the getter of property '" + property.name +
                                    "', which answers it first: the reading is never given");
      });
      break;
    }
  });
  each("block", [&](const toml::table& t) { model.blocks.push_back(readBlock(faults, t)); });
  return model;
}

// Two instruments on one board answer the same address unless both have
// secondary addresses and these differ.
bool addressesClash(const InstrumentConfig& a, const InstrumentConfig& b) {
  // A secondary address of 0 means none. On gpib0 at address 5, the secondaries 0x60 and 0x61 can
  // live side by side, but an instrument there without a secondary clashes with both.
  if (a.board != b.board || a.primaryAddress != b.primaryAddress) return false;
  return a.secondaryAddress == 0 || b.secondaryAddress == 0 || a.secondaryAddress == b.secondaryAddress;
}

// [[board]]: the driver settings a board starts with.
void readBoards(Faults& faults, const toml::table& root, std::array<BenchBoard, benchBoardCount>& boards) {
  const toml::node* node = find(root, "board");
  if (!node) return;
  // The line at which each board was described, 0 for not yet. It serves both to find a second
  // description and to name the first one in its fault.
  std::array<int, benchBoardCount> seenAt{};
  faults.attempt([&] {
    for (const toml::node& item : tablesOf(*node, "board")) {
      const toml::table& table = *item.as_table();
      checkKeys(faults, table, {"name", "autopoll"}, "a board");
      faults.attempt([&] {
        const toml::node& name = require(table, "name", "a board");
        const std::string board = lower(text(name, "name"));
        int index = -1;
        for (int b = 0; b < benchBoardCount; ++b)
          if (board == "gpib" + std::to_string(b)) index = b;
        if (index < 0)
          fail(name, "board '" + text(name, "name") + "' must be gpib0 .. gpib" + std::to_string(benchBoardCount - 1));
        int& earlier = seenAt[static_cast<std::size_t>(index)];
        if (earlier != 0)
          fail(name, "board '" + board + "' is already described (line " + std::to_string(earlier) + ")");
        // Noted before `autopoll` is read, so a board whose autopoll is wrong still counts as
        // described when its name comes up again.
        earlier = lineOf(table.source());
        if (const toml::node* autopoll = find(table, "autopoll"))
          boards[static_cast<std::size_t>(index)].autopoll = flag(*autopoll, "autopoll");
      });
    }
  });
}

// A reading's `follows` names an instrument of the bench and one of its number properties.
void checkLinks(Faults& faults, const std::vector<InstrumentModel>& models) {
  // Must run after all instruments are read, since a reading may follow an instrument that stands
  // later in the file. Faults are pushed directly with the line kept in the link. An instrument
  // left out of `models` because its name or address could not be read counts as absent here.
  for (const InstrumentModel& model : models) {
    for (const Reading& reading : model.readings) {
      if (reading.kind != Reading::Kind::Follows) continue;
      const ReadingLink& link = reading.follows;
      const InstrumentModel* followed = nullptr;
      for (const InstrumentModel& other : models)
        if (lower(other.config.name) == lower(link.instrument)) followed = &other;
      if (followed == nullptr) {
        faults.list.push_back({link.line, "follows: instrument '" + link.instrument + "' is not on the bench"});
        continue;
      }
      const Property* property = nullptr;
      for (const Property& candidate : followed->properties)
        if (lower(candidate.name) == lower(link.property)) property = &candidate;
      if (property == nullptr)
        faults.list.push_back(
            {link.line, "follows: '" + link.instrument + "' has no property named '" + link.property + "'"});
      else if (!std::holds_alternative<NumberSetting>(property->setting))
        faults.list.push_back(
            {link.line, "follows: property '" + link.property + "' of '" + link.instrument + "' is not a number"});
    }
  }
}

std::vector<InstrumentModel> readBench(Faults& faults, const toml::table& root) {
  std::vector<InstrumentModel> models;
  // Runs parallel to `models`: both grow together at the end of the loop, so lines[i] is the line
  // of models[i].
  std::vector<int> lines;
  const toml::node* instruments = find(root, "instrument");
  // A bench without instruments is no fault for the loader; checkBenchFile turns it into a
  // warning.
  if (!instruments) return models;
  faults.attempt([&] {
    for (const toml::node& item : tablesOf(*instruments, "instrument")) {
      const toml::table& table = *item.as_table();
      bool known = false;
      InstrumentModel model = readInstrument(faults, table, &known);
      // Compares with all earlier instruments, but only when this one's name and address were
      // read. Name and address have separate attempts, so an instrument that repeats both gets two
      // faults. It is added all the same, and later ones are compared with it too.
      for (std::size_t i = 0; known && i < models.size(); ++i) {
        const InstrumentConfig& other = models[i].config;
        std::string earlier = " (line " + std::to_string(lines[i]) + ")";
        faults.attempt([&] {
          if (lower(other.name) == lower(model.config.name))
            fail(*table.get("name"), "name '" + model.config.name + "' is already used by the instrument" + earlier);
        });
        faults.attempt([&] {
          if (addressesClash(other, model.config))
            fail(*table.get("primary_address"), "address " + std::to_string(model.config.primaryAddress) + " on " +
                                                    model.config.board + " is already used by '" + other.name + "'" +
                                                    earlier);
        });
      }
      // Left out because its name or address is not usable for comparing; its own faults are
      // already listed.
      if (!known) continue;
      models.push_back(std::move(model));
      lines.push_back(lineOf(table.source()));
    }
  });
  checkLinks(faults, models);
  return models;
}

// Common frame for reading TOML: `read` gets the parsed table and lists its faults, and every
// exception ends up as an entry of the result. `what` names the kind of file in the messages. The
// table is destroyed on return, so `read` must copy whatever it wants to keep.
std::vector<BenchError> readTomlText(const std::string& text, const std::string& fileName, std::string_view what,
                                     const std::function<void(const toml::table&, Faults&)>& read) {
  std::vector<BenchError> found;
  try {
    // The guard sees the text before the parser does. A line above 0 means that it objected, and
    // the text is then not parsed at all; otherwise the parser gets the guard's text, not the
    // original one.
    const GuardedTomlText guarded = guardTomlText(text);
    if (guarded.faultLine > 0) {
      found.push_back(BenchError{fileName, guarded.faultLine, guarded.fault});
    } else {
      const toml::table root = toml::parse(std::string_view(guarded.text), std::string_view(fileName));
      Faults faults;
      read(root, faults);
      for (const Fault& fault : faults.list) found.push_back(BenchError{fileName, fault.line, fault.reason});
    }
  } catch (const toml::parse_error& parseError) {
    found.push_back(BenchError{fileName, lineOf(parseError.source()), std::string(parseError.description())});
  } catch (const std::exception& other) {
    found.push_back(BenchError{fileName, 0, "cannot load the " + std::string(what) + ": " + other.what()});
  } catch (...) { found.push_back(BenchError{fileName, 0, "cannot load the " + std::string(what)}); }
  return found;
}

bool readTextFile(const std::string& path, std::string& text) {
  try {
    // Binary mode keeps the bytes as they are, where Windows would otherwise change line breaks.
    // An empty file counts as read and gives an empty text; false means that it could not be
    // opened or that reading failed.
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return !file.bad();
  } catch (...) { return false; }
}

}  // namespace bench_reading

using namespace bench_reading;

bool validInstrumentName(const std::string& name) {
  if (name.empty() || name.size() > 31) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  std::string folded = lower(name);
  // The length test keeps plain "gpib" valid, as the search for a non-digit from position 4 would
  // find nothing there and take it for a board. "GPIB0" and "gpib12" are refused, "gpib0a" is not.
  bool boardLike = folded.size() > 4 && folded.compare(0, 4, "gpib") == 0 &&
                   folded.find_first_not_of("0123456789", 4) == std::string::npos;
  return !boardLike;
}

// Gives "bench.toml:12: reason", or "bench.toml: reason" when the line is 0.
std::string benchErrorText(const BenchError& error) {
  std::string text = error.file;
  if (error.line > 0) {
    text += ':';
    text += std::to_string(error.line);
  }
  return text + ": " + error.reason;
}

Bench loadBench(const std::string& text, const std::string& fileName, std::vector<BenchError>* errors) {
  Bench bench;
  bench.sourceName = fileName;
  std::vector<InstrumentModel> models;
  // The lambda fills `bench` and `models` by reference while the document is alive. Nothing is
  // built from them yet, because whether the bench is usable is known only when the whole text has
  // been read.
  std::vector<BenchError> found = readTomlText(text, fileName, "bench", [&](const toml::table& root, Faults& faults) {
    checkKeys(faults, root, {"instrument", "board", "fault"}, "the bench");
    readBoards(faults, root, bench.boards);
    models = readBench(faults, root);
    bench.faults = readFaultTables(faults, root, fileName, instrumentNamesOf(root));
  });
  if (found.empty()) {
    // Two passes: all instruments are made first, then linked, since a reading may follow one made
    // later. The plain pointers stay valid while bench.instruments grows, as the unique_ptrs move
    // but the objects they own do not.
    std::vector<SimulatedInstrument*> made;
    for (InstrumentModel& model : models) {
      auto instrument = std::make_unique<SimulatedInstrument>(std::move(model));
      made.push_back(instrument.get());
      bench.instruments.push_back(std::move(instrument));
    }
    for (SimulatedInstrument* instrument : made) instrument->linkReadings(made);
  } else {
    // Boards and faults were filled in during reading and are taken back here, so a failed load
    // leaves nothing but the source name.
    bench.boards = {};
    bench.faults.clear();
  }
  // Replaces the caller's list even on success, so an empty list afterwards means that the bench
  // loaded.
  if (errors) *errors = std::move(found);
  return bench;
}

Bench loadBench(const std::string& text, const std::string& fileName, std::optional<BenchError>* error) {
  std::vector<BenchError> errors;
  Bench bench = loadBench(text, fileName, &errors);
  // Gives the first fault in the order of finding, which need not be the one with the lowest line.
  // It is reset to nothing when the load succeeds.
  if (error) *error = errors.empty() ? std::nullopt : std::optional<BenchError>(errors.front());
  return bench;
}

Bench loadBenchFile(const std::string& path, std::vector<BenchError>* errors) {
  std::string text;
  if (!readTextFile(path, text)) {
    Bench bench;
    bench.sourceName = path;
    if (errors) *errors = {BenchError{path, 0, "cannot read the file"}};
    return bench;
  }
  return loadBench(text, path, errors);
}

Bench loadBenchFile(const std::string& path, std::optional<BenchError>* error) {
  // Goes through the overload with the full list and keeps its first entry, as the text version
  // above does.
  std::vector<BenchError> errors;
  Bench bench = loadBenchFile(path, &errors);
  if (error) *error = errors.empty() ? std::nullopt : std::optional<BenchError>(errors.front());
  return bench;
}

}  // namespace orvane::sim
