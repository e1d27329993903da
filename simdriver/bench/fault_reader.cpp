/*
 * Turns the [[fault]] tables of a TOML text into FaultTable values, checked against the names of
 * the bench's instruments. The table of kinds drives the work: its flags decide whether a fault
 * names an instrument or a board, which timing keys fit and which other keys belong to it. Faults
 * pass down through the readers as one shared list, so reading goes on after a bad key and a user
 * sees several mistakes at once. loadFaultFile reads the bytes and hands them to loadFaults, which
 * gives back tables only if nothing at all was found wrong.
 */
#include "simdriver/bench/fault_reader.h"

#include <array>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {
namespace {
using namespace bench_reading;

// One row per kind. readFault consults these flags instead of testing kinds one by one, except for
// reading the values of a kind's own keys, which its switch does.
struct KindInfo {
  FaultKind kind;
  std::string_view name;
  bool board;
  bool answers;  // changes the answer to a query
  bool lasts;    // goes on for a time (`lasts`) rather than happening at each match (`times`)
  std::initializer_list<std::string_view> keys;  // its own keys
};

const std::array<KindInfo, 11>& kinds() {
  // Aggregate initialization keeps the arrays behind the `keys` lists alive as long as this static
  // table. Rows built another way, such as pushed into a vector, would leave those lists dangling.
  static const std::array<KindInfo, 11> table{{
      {FaultKind::PowerOff, "power_off", false, false, true, {}},
      {FaultKind::NoResponse, "no_response", false, true, false, {}},
      {FaultKind::Slow, "slow", false, true, false, {"delay"}},
      {FaultKind::Garbled, "garbled", false, true, false, {"response", "response_hex", "truncate"}},
      {FaultKind::NoEoi, "no_eoi", false, true, false, {}},
      {FaultKind::Error, "error", false, false, false, {"code", "message"}},
      {FaultKind::Srq, "srq", false, false, false, {"status_byte"}},
      {FaultKind::Busy, "busy", false, false, true, {}},
      {FaultKind::SrqStuck, "srq_stuck", true, false, true, {}},
      {FaultKind::BusError, "bus_error", true, false, true, {}},
      {FaultKind::NoListeners, "no_listeners", true, false, true, {}},
  }};
  return table;
}

const KindInfo& infoOf(FaultKind kind) {
  for (const KindInfo& info : kinds())
    if (info.kind == kind) return info;
  // A kind without a row gets the flags and name of the first row, power_off, so a new FaultKind
  // needs its own row above.
  return kinds().front();
}

constexpr std::string_view kCommonKeys[] = {"instrument", "board", "kind", "on", "occurrence", "times", "at", "lasts"};
// The union of the `keys` in the rows. A key added to a row but not here is reported as unknown;
// one added here but to no row fits no kind.
constexpr std::string_view kKindKeys[] = {"delay", "response", "response_hex", "truncate",
                                          "code",  "message",  "status_byte"};

std::string knownKinds() {
  std::string names;
  for (const KindInfo& info : kinds()) names += (names.empty() ? "" : ", ") + std::string(info.name);
  return names;
}

// Throws when the kind is missing or unknown; later mistakes go into `faults` and the reading
// continues. The table returned may therefore be half filled, and the caller has to look at
// `faults` before using it.
FaultTable readFault(Faults& faults, const toml::table& table, const std::string& file,
                     const std::vector<std::string>& instruments) {
  std::vector<std::string_view> allowed(std::begin(kCommonKeys), std::end(kCommonKeys));
  allowed.insert(allowed.end(), std::begin(kKindKeys), std::end(kKindKeys));
  for (auto&& [key, node] : table) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key.str() == name;
    // Recorded rather than thrown, so that several misspelled keys are reported together and the
    // rest of the table is still read.
    if (!known)
      faults.list.push_back({lineOf(key.source()), "unknown key '" + std::string(key.str()) + "' in a fault"});
  }
  FaultTable fault;
  fault.file = file;
  fault.line = lineOf(table.source());
  // Read outside any attempt here, because the checks below all depend on the kind's row. A
  // failure leaves readFault, and the attempt around the call in readFaultTables drops this one
  // table.
  const toml::node& kindNode = require(table, "kind", "a fault");
  const std::string kindName = text(kindNode, "kind");
  const std::optional<FaultKind> kind = faultKindNamed(kindName);
  if (!kind) fail(kindNode, "kind '" + kindName + "' is unknown (known: " + knownKinds() + ")");
  fault.kind = *kind;
  const KindInfo& info = infoOf(*kind);
  const std::string what = "kind '" + std::string(info.name) + "'";

  // Whose fault: an instrument's or a board's, as the kind is.
  faults.attempt([&] {
    const toml::node* instrument = find(table, "instrument");
    const toml::node* board = find(table, "board");
    if (instrument && board) fail(*board, "a fault names either 'instrument' or 'board'");
    if (info.board) {
      if (instrument) fail(*instrument, what + " is a board's: name it with board = \"gpib0\"");
      if (!board) fail(table, "a fault of " + what + " needs 'board'");
      const std::string name = lower(text(*board, "board"));
      if (!validBoard(name))
        fail(*board,
             "board '" + text(*board, "board") + "' must be gpib0 .. gpib" + std::to_string(benchBoardCount - 1));
      // validBoard has passed the lowered name, so the fifth character is the board's digit:
      // "GPIB2" becomes "gpib2" and gives 2.
      fault.board = name[4] - '0';
    } else {
      if (board) fail(*board, what + " is an instrument's: name it with instrument = \"...\"");
      if (!instrument) fail(table, "a fault of " + what + " needs 'instrument'");
      const std::string name = text(*instrument, "instrument");
      // Names match whatever their case, but the bench's own spelling is stored, so later lookups
      // need not fold case. An empty result means that no name matched.
      for (const std::string& known : instruments)
        if (lower(known) == lower(name)) fault.instrument = known;
      if (fault.instrument.empty()) fail(*instrument, "instrument '" + name + "' is not on the bench");
    }
  });

  // When.
  const toml::node* on = find(table, "on");
  // `on` and `at` are looked up outside the attempt because the checks of occurrence, times and
  // lasts need them even when this step fails.
  const toml::node* at = find(table, "at");
  faults.attempt([&] {
    if (on && at) fail(*at, "a fault has either 'on' or 'at'");
    if (!on && !at) fail(table, "a fault needs 'on' (a message header) or 'at' (a simulated time)");
    if (on) {
      fault.on = text(*on, "on");
      if (fault.on.empty() || fault.on.find_first_of(" \t\r\n;") != std::string::npos)
        fail(*on, "on '" + fault.on + "' must be one header without blanks or ';'");
      checkNotation(*on, "on", fault.on);
      // A kind that changes an answer needs a message that has one: "*IDN?" passes for slow,
      // "*RST" does not. back() relies on the empty check above.
      if (info.answers && fault.on.back() != '?')
        fail(*on, "on '" + fault.on + "' must be a query (end with '?') for " + what);
    }
    if (at) fault.at = duration(*at, "at");
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "occurrence")) {
      if (!on) fail(*node, "occurrence belongs to a fault with 'on'");
      // The upper bound of a million keeps the cast to int from losing anything.
      fault.occurrence = static_cast<int>(integer(*node, "occurrence", 1, 1000000));
    }
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "times")) {
      if (info.lasts) fail(*node, "times does not fit " + what + ": it lasts, say how long with 'lasts'");
      if (!on) fail(*node, "times belongs to a fault with 'on'; with 'at' say how long with 'lasts'");
      fault.times = static_cast<int>(integer(*node, "times", 1, 1000000));
    }
  });
  faults.attempt([&] {
    if (const toml::node* node = find(table, "lasts")) {
      // Two cases may carry `lasts`: a kind that goes on for a time, with either `on` or `at`, and
      // a kind that changes answers, with `at`. So slow with at = "2s" may last "500ms", slow with
      // `on` counts matches with `times`, and error never takes `lasts`.
      if (!info.lasts && !(info.answers && at))
        fail(*node, info.answers ? "lasts belongs to a fault with 'at'; with 'on' count the matches with 'times'"
                                 : "lasts does not fit " + what + ": it happens once at each match");
      fault.lasts = duration(*node, "lasts");
    }
  });

  // The kind's own keys; another kind's key is a fault.
  for (std::string_view key : kKindKeys) {
    // Keys reaching this report are known but belong to another kind, such as `code` in a slow
    // fault. They are pushed, not thrown, so that each misfit is listed.
    const toml::node* node = find(table, key);
    if (!node) continue;
    bool fits = false;
    for (std::string_view own : info.keys) fits = fits || own == key;
    if (!fits) faults.list.push_back({lineOf(node->source()), std::string(key) + " does not fit " + what});
  }
  faults.attempt([&] {
    switch (fault.kind) {
      case FaultKind::Slow: fault.delay = duration(require(table, "delay", "a fault of " + what), "delay"); break;
      case FaultKind::Garbled: {
        const toml::node* response = find(table, "response");
        const toml::node* bytes = find(table, "response_hex");
        const toml::node* truncate = find(table, "truncate");
        // Counts the forms present: none gives 0 and `response` with `truncate` gives 2, and both
        // are refused.
        if ((response ? 1 : 0) + (bytes ? 1 : 0) + (truncate ? 1 : 0) != 1)
          fail(table, "a fault of " + what + " needs exactly one of 'response', 'response_hex' or 'truncate'");
        if (response) fault.response = text(*response, "response");
        if (bytes) fault.responseBytes = hexBytes(*bytes);
        if (truncate) fault.truncate = static_cast<std::size_t>(integer(*truncate, "truncate", 0, 1 << 20));
        break;
      }
      case FaultKind::Error: {
        const toml::node& code = require(table, "code", "a fault of " + what);
        fault.code = static_cast<int>(integer(code, "code", -499, 32767));
        // integer() has bounded the code to -499 .. 32767; this cuts out the gap in the middle.
        // -100 and 1 pass, -99 and 0 fail.
        if (fault.code > -100 && fault.code < 1)
          fail(
              code,
              "code " + std::to_string(fault.code) +
                  " must be a command, execution, device or query error (-499 .. -100) or a device's own (1 .. 32767)");
        if (const toml::node* message = find(table, "message")) {
          fault.message = text(*message, "message");
          if (fault.message.find_first_of("\r\n") != std::string::npos) fail(*message, "message must be one line");
        }
        break;
      }
      case FaultKind::Srq:
        // The range 0 .. 255 makes the narrowing to one byte exact.
        fault.statusByte = static_cast<std::uint8_t>(
            integer(require(table, "status_byte", "a fault of " + what), "status_byte", 0, 255));
        break;
      default: break;
    }
  });
  return fault;
}

}  // namespace

// The view points at a string literal in the static table, so it stays valid for the whole run.
std::string_view faultKindName(FaultKind kind) { return infoOf(kind).name; }

// Matches the exact spelling: "slow" is found, "Slow" is not.
std::optional<FaultKind> faultKindNamed(std::string_view name) {
  for (const KindInfo& info : kinds())
    if (info.name == name) return info.kind;
  return std::nullopt;
}

bool isBoardFault(FaultKind kind) { return infoOf(kind).board; }
bool changesAnswers(FaultKind kind) { return infoOf(kind).answers; }

std::string faultPlace(const FaultTable& fault) { return fault.file + ":" + std::to_string(fault.line); }

// Reads the names straight from the TOML, without building instruments. Entries that are not
// tables or lack a string name are passed over silently, not reported here.
std::vector<std::string> instrumentNamesOf(const toml::table& root) {
  std::vector<std::string> names;
  const toml::array* instruments = root["instrument"].as_array();
  if (!instruments) return names;
  for (const toml::node& item : *instruments)
    if (const toml::table* table = item.as_table())
      if (const toml::node* name = table->get("name"); name && name->is_string()) names.push_back(**name->as_string());
  return names;
}

// The outer attempt catches a `fault` key that tablesOf refuses; the inner one lets the tables
// after a bad one still be read. No `fault` key at all gives an empty result and no fault.
std::vector<FaultTable> readFaultTables(Faults& faults, const toml::table& root, const std::string& file,
                                        const std::vector<std::string>& instruments) {
  std::vector<FaultTable> tables;
  const toml::node* node = find(root, "fault");
  if (!node) return tables;
  faults.attempt([&] {
    for (const toml::node& item : tablesOf(*node, "fault"))
      faults.attempt([&] { tables.push_back(readFault(faults, *item.as_table(), file, instruments)); });
  });
  return tables;
}

// Null entries of the bench are skipped, so positions here need not match those in
// bench.instruments.
std::vector<std::string> instrumentNames(const Bench& bench) {
  std::vector<std::string> names;
  for (const auto& instrument : bench.instruments)
    if (instrument) names.push_back(instrument->config().name);
  return names;
}

// All or nothing: one fault anywhere empties the result. `errors` may be null; otherwise it is
// overwritten, and is empty after success, which tells a text without faults from a refused one.
std::vector<FaultTable> loadFaults(const std::string& text, const std::string& fileName,
                                   const std::vector<std::string>& instruments, std::vector<BenchError>* errors) {
  std::vector<FaultTable> tables;
  std::vector<BenchError> found = readTomlText(text, fileName, "faults", [&](const toml::table& root, Faults& faults) {
    for (auto&& [key, node] : root)
      if (key.str() != "fault")
        faults.list.push_back(
            {lineOf(key.source()), "a fault file holds [[fault]] tables only, not '" + std::string(key.str()) + "'"});
    tables = readFaultTables(faults, root, fileName, instruments);
  });
  if (!found.empty()) tables.clear();
  if (errors) *errors = std::move(found);
  return tables;
}

std::vector<FaultTable> loadFaultFile(const std::string& path, const std::vector<std::string>& instruments,
                                      std::vector<BenchError>* errors) {
  std::string text;
  if (!readTextFile(path, text)) {
    if (errors) *errors = {BenchError{path, 0, "cannot read the file"}};
    return {};
  }
  return loadFaults(text, path, instruments, errors);
}

}  // namespace orvane::sim
