// docs/constants.md and docs/status-errors.md against the class: every
// constant with the value it registers, in table order, and every status
// bit and error code with the text StateString shows for it, so that a text
// seen in a script's output can be looked up and the tables cannot drift.
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver_status.h"
#include "tests/class/script_session.h"

namespace orvane::test {
namespace {

struct TableRow {
  std::string section;  // the "## " heading above the table
  std::vector<std::string> cells;
};

// Strips spaces only, not tabs. In "  a b " the first kept index is 2 and the last is 4, so three
// characters remain, "a b". Text of nothing but spaces gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string withoutBackticks(std::string text) {
  // The size test keeps a lone backtick as it is: it is both front and back, and size() - 2 would
  // wrap.
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') return text.substr(1, text.size() - 2);
  return text;
}

// The data rows of every table of a Markdown page; header rows (those
// followed by the |---| line) and separator lines left out.
std::vector<TableRow> tableRows(const std::string& path) {
  std::ifstream page(path);
  // Not fatal, since ASSERT macros cannot be used in a function that returns a value. A page that
  // cannot be opened yields no rows.
  EXPECT_TRUE(page) << "cannot open " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(page, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<TableRow> rows;
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("## ")) section = line.substr(3);
    if (!line.starts_with("| ")) continue;
    // A header is recognised only by the line after it, which is why the whole page is read into
    // `lines` first.
    if (i + 1 < lines.size() && lines[i + 1].starts_with("|-")) continue;
    TableRow row{section, {}};
    std::string_view rest(line);
    rest.remove_prefix(1);
    // "| a | b |" loses its first bar, then gives "a" and "b"; the closing bar leaves nothing
    // over, so no empty third cell appears. Without a closing bar the remaining text becomes the
    // last cell. An escaped bar is not recognised and would split its cell.
    while (!rest.empty()) {
      const auto bar = rest.find('|');
      row.cells.push_back(trimmed(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// "-2", "65535" or "&h4000"; nullopt for anything else.
std::optional<std::int32_t> integerCell(std::string_view cell) {
  int base = 10;
  if (cell.starts_with("&h")) {
    cell.remove_prefix(2);
    base = 16;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value, base);
  // The whole cell has to be consumed, so "12a" is refused, as is a number outside 32 signed bits
  // such as "&hFFFFFFFF". "&h4000" gives 16384.
  if (error != std::errc() || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return value;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const std::string kDocs = ORVANE_DOCS_DIR;

TEST(ConstantReference, ListsEveryRegisteredConstantWithItsValueInTableOrder) {
  ScriptSession session;
  const std::vector<TableRow> rows = tableRows(kDocs + "/constants.md");
  std::vector<std::string> documented;
  for (const TableRow& row : rows) documented.push_back(row.cells.empty() ? "" : withoutBackticks(row.cells[0]));
  std::vector<std::string> registered;
  for (const host::RegisteredConstant& constant : session.klass.constants)
    registered.push_back(constant.declarationText);
  // Comparing the whole lists catches a missing, extra, repeated or misplaced row at once; the
  // loop below then checks the value and meaning of each row.
  EXPECT_EQ(documented, registered);

  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.cells.empty() ? "(empty row)" : row.cells[0]);
    ASSERT_EQ(row.cells.size(), 3u) << "declaration, value, meaning";
    const host::RegisteredConstant* constant = nullptr;
    for (const host::RegisteredConstant& c : session.klass.constants)
      if (c.declarationText == withoutBackticks(row.cells[0])) constant = &c;
    if (constant == nullptr) continue;  // reported above
    // An unreadable cell is nullopt, which equals no value, so it fails here as well.
    EXPECT_EQ(integerCell(row.cells[1]), constant->declaration.value);
    EXPECT_FALSE(row.cells[2].empty()) << "no meaning";
  }
}

// One row of the status page: its key (a bit or a code), the constants named,
// the text StateString shows.
struct StatusRow {
  // Empty when the page shows a dash in place of names.
  std::vector<std::string> constants;
  std::string text;
};

// Collects the rows of the sections whose heading begins with `sectionStart`, keyed by their first
// cell. Callers erase each row they have accounted for, so what remains in the map at the end is a
// row that matches nothing.
std::map<std::string, StatusRow> statusRows(const std::string& sectionStart) {
  std::map<std::string, StatusRow> rows;
  for (const TableRow& row : tableRows(kDocs + "/status-errors.md")) {
    if (!row.section.starts_with(sectionStart)) continue;
    EXPECT_GE(row.cells.size(), 4u) << row.cells[0];
    if (row.cells.size() < 4) continue;
    StatusRow status{{}, row.cells[2]};
    std::string_view names(row.cells[1]);
    // The cell "`A`, `B`" gives A and then B; after the last name the view is made empty, which
    // ends the loop.
    while (!names.empty() && names != "—") {
      const auto comma = names.find(", ");
      status.constants.push_back(withoutBackticks(std::string(names.substr(0, comma))));
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
    }
    // emplace keeps the first row of a repeated key, so the second is reported and not used.
    EXPECT_TRUE(rows.emplace(row.cells[0], status).second) << "two rows for " << row.cells[0];
  }
  EXPECT_FALSE(rows.empty()) << "no table under " << sectionStart;
  return rows;
}

// Writes the status directly, without a driver call, and leaves it changed. Each caller must
// therefore set both fields for every text it wants, as this function does.
std::string stateTextFor(ScriptSession& session, std::int32_t ibsta, std::int32_t iberr) {
  driver::driverStatus().ibsta = ibsta;
  driver::driverStatus().iberr = iberr;
  return session.stateString();
}

void expectConstantsDenote(const ScriptSession& session, const StatusRow& row, std::int32_t value) {
  for (const std::string& name : row.constants) {
    const host::RegisteredConstant* constant = session.klass.findConstant(name);
    ASSERT_NE(constant, nullptr) << name << " is not registered";
    EXPECT_EQ(constant->declaration.value, value) << name;
  }
}

std::string hexKey(std::int32_t bit) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, bit, 16).ptr;
  std::string key(digits, end);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Pads to four digits: 1 becomes "&h0001" and 0x4000 becomes "&h4000". More than four digits
  // would make the subtraction wrap; the caller passes only bits 0 to 15.
  return "&h" + std::string(4 - key.size(), '0') + key;
}

using StatusRows = std::map<std::string, StatusRow>;

// Checks the row for `key` against the text StateString shows for `value`
// (`ownText` false: it shows none of its own, so no row may list it), then
// takes the row off `rows`.
void expectRowMatches(const ScriptSession& session, StatusRows& rows, const std::string& key, std::int32_t value,
                      const std::string& text, bool ownText, const char* listedWithoutText) {
  const auto row = rows.find(key);
  const bool listed = row != rows.end();
  if (!ownText) {
    EXPECT_FALSE(listed) << listedWithoutText;
  } else if (!listed) {
    ADD_FAILURE() << "not listed; StateString shows " << quoted(text);
    return;
  } else {
    EXPECT_EQ(row->second.text, quoted(text));
    expectConstantsDenote(session, row->second, value);
  }
  // A row that failed its check is taken off too, so the final loop over the leftovers does not
  // report it a second time.
  if (listed) rows.erase(row);
}

TEST(StatusReference, EveryStatusBitWithATextIsListedWithIt) {
  ScriptSession session;
  std::map<std::string, StatusRow> rows = statusRows("Status bits");
  const host::RegisteredConstant* err = session.klass.findConstant("ERR_GPIB");
  ASSERT_NE(err, nullptr);
  const std::int32_t errBit = err->declaration.value;
  for (int b = 0; b < 16; ++b) {
    const std::int32_t bit = 1 << b;
    SCOPED_TRACE(hexKey(bit));
    const auto row = rows.find(hexKey(bit));
    const bool listed = row != rows.end();
    // The error bit is handled apart because the text shown for it depends on iberr, so there is
    // no single text to compare; only its presence and its constants are checked.
    if (bit == errBit) {
      EXPECT_TRUE(listed) << "the error bit is not listed";
      if (!listed) continue;
      expectConstantsDenote(session, row->second, bit);
      rows.erase(row);
      continue;
    }
    const std::string text = stateTextFor(session, bit, 0);
    expectRowMatches(session, rows, hexKey(bit), bit, text, !text.empty(),
                     "listed, but StateString shows nothing for it");
  }
  for (const auto& [key, row] : rows) ADD_FAILURE() << "a row for " << key << ", which is no bit of the status word";
}

TEST(StatusReference, EveryErrorCodeWithATextIsListedWithIt) {
  ScriptSession session;
  std::map<std::string, StatusRow> rows = statusRows("Error codes");
  const host::RegisteredConstant* err = session.klass.findConstant("ERR_GPIB");
  ASSERT_NE(err, nullptr);
  const std::int32_t errBit = err->declaration.value;
  // A code far past the last one with a text shows what every code without one shows.
  const std::string unknownText = stateTextFor(session, errBit, 1000);
  const auto other = rows.find("other");
  ASSERT_TRUE(other != rows.end()) << "no row for the codes without a text";
  EXPECT_EQ(other->second.text, quoted(unknownText));
  // Taken off before the loop, which looks up numeric keys only and would otherwise leave this row
  // to be reported as no code.
  rows.erase(other);
  // Goes below zero and well past the listed codes so that a text there cannot go unnoticed. A row
  // keyed outside this range, such as "101", is never looked up and is reported at the end.
  for (std::int32_t code = -2; code <= 100; ++code) {
    SCOPED_TRACE(code);
    const std::string text = stateTextFor(session, errBit, code);
    expectRowMatches(session, rows, std::to_string(code), code, text, text != unknownText,
                     "listed, but it has no text of its own");
  }
  for (const auto& [key, row] : rows) ADD_FAILURE() << "a row for " << key << ", which is not a code";
}

}  // namespace
}  // namespace orvane::test
