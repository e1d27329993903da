/*
 * Answers three things for the prompt: what a help line asks, what hint to add to a failed or
 * misdirected statement, and what Tab can complete. The answers are looked up on demand in the
 * registered class, the interpreter's current variables, the language words and two Markdown
 * reference texts. Unknown names go through an edit distance search for near ones. Classes are
 * matched by address, so a variable counts as an instance when its objectClass is the address of
 * definition_.
 */
#include "host/interactive/prompt_help.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "host/interactive/language_words.h"
#include "host/runtime/names.h"
#include "host/script/builtins.h"
#include "host/script/parser.h"
#include "host/script/words.h"

namespace orvane::host {

namespace {
// "; nearest: a b c", or "" for none.
std::string hintOf(const std::vector<std::string>& nearest) {
  if (nearest.empty()) return {};
  std::string hint = "; nearest:";
  for (const std::string& name : nearest) hint += " " + name;
  return hint;
}
}  // namespace

namespace {

constexpr std::string_view kSuffix = "_GPIB";

// Cuts _GPIB, in any case, off the end of a name: "ERR_GPIB" gives "ERR". The strict size test
// leaves a name that is nothing but the suffix whole.
std::string_view withoutSuffix(std::string_view name) {
  if (name.size() > kSuffix.size() && sameNameIgnoringCase(name.substr(name.size() - kSuffix.size()), kSuffix))
    return name.substr(0, name.size() - kSuffix.size());
  return name;
}

// An empty prefix matches every text, which is what lets Tab right after a dot list all members.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Levenshtein distance ignoring case, kept in one row instead of a whole table: before pass i,
// row[j] is the cost of turning the first i - 1 letters of a into the first j of b. "Sqr" to
// "Sqrt" costs 1, one insertion.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      // On the right, row[j] is still the last pass's value. The cheapest wins of dropping a's
      // letter, adding b's, or moving on from the diagonal, free when the letters match. The
      // diagonal is saved because row[j - 1] has been overwritten by now.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Names in lines of at most 78 columns, each line starting with `indent`.
std::string wrapped(const std::vector<std::string>& names, const std::string& indent) {
  std::string text;
  std::size_t column = 0;
  for (const std::string& name : names) {
    if (column == 0) {
      text += indent;
      column = indent.size();
    } else if (column + 1 + name.size() > 78) {
      text += "\n" + indent;
      column = indent.size();
    } else {
      text += ' ';
      column++;
    }
    text += name;
    column += name.size();
  }
  return text.empty() ? text : text + "\n";
}

// Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero has
// no bit and is refused. The unsigned cast lets the sign bit count like the others and keeps v - 1
// from overflowing.
bool singleBit(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return v != 0 && (v & (v - 1)) == 0;
}

// The group a constant belongs to, from its name and its neighbours in the
// registered order (the status bits and error codes each come as one run).
std::vector<std::pair<std::string, std::vector<std::string>>> constantGroups(const RegisteredClass& definition) {
  // The numbers given to group below are positions in this list, so a title must not be moved or
  // inserted without changing them too.
  const std::vector<std::string> order = {
      "bus command bytes",           "status bits (ibsta)", "error codes (iberr)", "timeouts (ibdev, ibtmo)",
      "end-of-string modes (ibeos)", "ibconfig options",    "ibask options",       "end modes (Send, SendList)",
      "bus lines (iblines)",         "other values"};
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const std::string& title : order) groups.push_back({title, {}});
  enum Run { BeforeStatus, Status, BeforeErrors, Errors, After } run = BeforeStatus;
  for (const RegisteredConstant& constant : definition.constants) {
    const std::string& full = constant.declaration.name;
    const std::string bare(withoutSuffix(full));
    // The runs follow the registered order: ERR opens the status bits and the first value that is
    // not a single bit closes them; EDVR opens the errors and the first name not starting with E
    // or W closes them. A constant registered out of place therefore lands in the wrong group.
    if (bare == "ERR") run = Status;
    else if (run == Status && !singleBit(constant.declaration.value)) run = BeforeErrors;
    if (bare == "EDVR") run = Errors;
    else if (run == Errors && bare[0] != 'E' && bare[0] != 'W') run = After;
    std::size_t group = 9;
    const bool timeout = bare[0] == 'T' && bare.size() > 1 &&
                         (std::isdigit(static_cast<unsigned char>(bare[1])) || bare == "TNONE" ||
                          bare == "TIMMEDIATE" || bare == "TINFINITE");
    // The run decides before the name does, so the name tests below see just the constants
    // registered between the two runs or after the errors.
    if (run == BeforeStatus) group = 0;
    else if (run == Status) group = 1;
    else if (run == Errors) group = 2;
    else if (timeout) group = 3;
    else if (bare == "BIN" || bare == "XEOS" || bare == "REOS") group = 4;
    else if (startsWithIgnoringCase(bare, "Ibc")) group = 5;
    else if (startsWithIgnoringCase(bare, "Iba")) group = 6;
    else if (bare.size() > 3 && bare.compare(bare.size() - 3, 3, "end") == 0) group = 7;
    else if (startsWithIgnoringCase(bare, "Valid") || startsWithIgnoringCase(bare, "Bus")) group = 8;
    groups[group].second.push_back(full);
  }
  std::erase_if(groups, [](const auto& group) { return group.second.empty(); });
  return groups;
}

}  // namespace

PromptHelp::PromptHelp(const RegisteredClass& definition, const script::Interpreter& interpreter,
                       std::string_view reference, std::string_view statusReference)
    : definition_(definition), interpreter_(interpreter), reference_(reference), statusReference_(statusReference) {}

// Finds the table row by the constant's name in backquotes as a whole cell, so "ERR" cannot match
// inside a longer name. The result is empty when there is no such row or it has fewer than four
// cells.
std::string PromptHelp::statusRowOf(std::string_view statusReference, const std::string& constantName) {
  const std::string cell = " | `" + constantName + "` | ";
  const std::size_t at = statusReference.find(cell);
  if (at == std::string_view::npos) return {};
  const std::size_t lineStart = statusReference.rfind('\n', at) + 1;
  std::size_t lineEnd = statusReference.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = statusReference.size();
  std::string_view row = statusReference.substr(lineStart, lineEnd - lineStart);
  // | value | constant | shown | meaning and what to do |, or | code | constant | shown | cause | what to do |
  std::vector<std::string_view> cells;
  // Each turn takes the text between the leading bar and the next " |" and leaves that next bar in
  // front for the following turn: "| 1 | `X` | on | text |" gives "1", "`X`", "on" and "text".
  // After the closing bar nothing is left to find and the loop ends.
  while (!row.empty() && row.front() == '|') {
    row.remove_prefix(1);
    const std::size_t next = row.find(" |");
    if (next == std::string_view::npos) break;
    cells.push_back(trim(row.substr(0, next)));
    row.remove_prefix(next + 1);
  }
  if (cells.size() < 4) return {};
  // Five columns mean the table of error codes, four that of status bits; a column added to the
  // latter would make its rows show as errors.
  const bool isError = cells.size() >= 5;
  std::string text = "  " + std::string(isError ? "iberr " : "ibsta bit ") + std::string(cells[0]) + ", shown as " +
                     std::string(cells[2]) + "\n";
  if (isError) {
    text += "  Cause: " + std::string(cells[3]) + "\n";
    text += "  What to do: " + std::string(cells[4]) + "\n";
  } else {
    text += "  " + std::string(cells[3]) + "\n";
  }
  return text;
}

// Returns the first paragraph under the method's heading, joined into one line. The heading must
// equal the declaration text letter for letter; if the two differ, the result is empty and help
// leaves the summary out.
std::string PromptHelp::summaryOf(std::string_view reference, const std::string& declarationText) {
  const std::string heading = "### `" + declarationText + "`\n";
  std::size_t at = reference.find(heading);
  if (at == std::string_view::npos) return {};
  at += heading.size();
  while (at < reference.size() && reference[at] == '\n') ++at;
  std::string paragraph;
  while (at < reference.size() && reference[at] != '\n' && reference[at] != '#') {
    const std::size_t end = std::min(reference.find('\n', at), reference.size());
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += reference.substr(at, end - at);
    at = end + 1;
  }
  return paragraph;
}

std::string PromptHelp::objectName() const {
  for (const auto& variable : interpreter_.variables())
    if (variable.type == script::ValueType::Object && variable.objectClass == &definition_) return variable.name;
  return "g";
}

std::string PromptHelp::overview() const {
  std::string text = definition_.name + ": " + std::to_string(definition_.properties.size()) + " properties, " +
                     std::to_string(definition_.methods.size()) + " methods, " +
                     std::to_string(definition_.constants.size()) +
                     " constants. help NAME shows one of them; Tab completes a name.\n";
  std::vector<std::string> properties, device, multi;
  for (const RegisteredProperty& property : definition_.properties) properties.push_back(property.name);
  for (const RegisteredMethod& method : definition_.methods)
    (startsWithIgnoringCase(method.declaration.name, "ib") ? device : multi).push_back(method.declaration.name);
  text += "Properties, read after every call:\n" + wrapped(properties, "  ");
  if (!device.empty()) text += "Device-level methods:\n" + wrapped(device, "  ");
  if (!multi.empty()) text += "Multi-device methods:\n" + wrapped(multi, "  ");
  text += "Constants, as " + definition_.name + ".NAME or " + objectName() + ".NAME:\n";
  for (const auto& [title, names] : constantGroups(definition_)) text += "  " + title + ":\n" + wrapped(names, "    ");
  return text;
}

// Tries methods, properties, constants and language words in that order, so a class member hides a
// word of the same name. The class is searched for the part after the last dot, so "g.NAME" and
// "NAME" find the same member.
std::string PromptHelp::describe(std::string_view asked) const {
  std::string_view name = asked;
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  if (const RegisteredMethod* method = definition_.findMethod(name)) {
    std::string text = method->declarationText + "\n";
    const std::string summary = summaryOf(reference_, method->declarationText);
    if (!summary.empty()) text += "  " + summary + "\n";
    text += "  call it as " + objectName() + "." + method->declaration.name + "(...)\n";
    return text;
  }
  if (const RegisteredProperty* property = definition_.findProperty(name)) {
    std::string text = property->name + " As " + (property->type == ValueType::String ? "String" : "Integer") +
                       (property->setter == nullptr ? ", read-only" : "") + "\n";
    // Its row in the reference's table of properties: | `name` | Type | what it holds |
    const std::string row = "| `" + property->name + "` | ";
    if (const std::size_t at = reference_.find(row); at != std::string_view::npos) {
      const std::size_t typeEnd = reference_.find(" | ", at + row.size());
      const std::size_t end = reference_.find(" |", typeEnd + 3);
      if (typeEnd != std::string_view::npos && end != std::string_view::npos)
        text += "  " + std::string(reference_.substr(typeEnd + 3, end - typeEnd - 3)) + "\n";
    }
    return text;
  }
  const RegisteredConstant* constant = definition_.findConstant(name);
  // Lets a constant registered with the suffix be asked for without it: NAME is tried as NAME_GPIB
  // once the plain name has failed.
  if (constant == nullptr) constant = definition_.findConstant(std::string(name) + std::string(kSuffix));
  if (constant != nullptr) {
    std::string text = constant->declarationText + "\n";
    if (const std::string status = statusRowOf(statusReference_, constant->declaration.name); !status.empty())
      return text + status;
    for (const auto& [title, names] : constantGroups(definition_))
      if (std::find(names.begin(), names.end(), constant->declaration.name) != names.end())
        text += "  one of the " + title + "\n";
    return text;
  }
  // Looked up by the whole text asked, so "g.Dim" is not answered as the word Dim.
  if (const LanguageWord* word = findLanguageWord(asked))
    return std::string(word->syntax) + "\n  " + std::string(word->meaning) + "\n";
  // "help Sqr" may mean a word of the language as well as one of the class.
  return definition_.name + " has no method, property or constant '" + std::string(name) + "'" +
         hintOf(nearestNames(name, true)) + "\n";
}

// No value means the line is not a request for help and goes on as script: "helper" lacks the
// space after its first four letters. "help" alone gives the overview, "help NAME" the entry.
std::optional<std::string> PromptHelp::help(std::string_view line) const {
  const std::string_view text = trim(line);
  if (!startsWithIgnoringCase(text, "help")) return std::nullopt;
  const std::string_view rest = text.substr(4);
  if (rest.empty()) return overview();
  if (!std::isspace(static_cast<unsigned char>(rest.front()))) return std::nullopt;
  return describe(trim(rest));
}

// Works on the error's text: the unknown name is what stands between the last two quotes, so
// "unknown name 'Sqt'" splits into "unknown name " and "Sqt". The lead-in is compared exactly, so
// a rewording of those messages must be repeated here or the hint disappears.
std::string PromptHelp::nearestHint(std::string_view reason) const {
  if (reason.empty() || reason.back() != '\'') return {};
  const std::size_t open = reason.rfind('\'', reason.size() - 2);
  if (open == std::string_view::npos) return {};
  const std::string_view before = reason.substr(0, open);
  const bool unknown = before.ends_with("has no method, property or constant ") || before == "unknown function " ||
                       before == "unknown name ";
  if (!unknown) return {};
  // A function or name may be any of the script's; a member only the class's.
  const bool scriptNames = before == "unknown function " || before == "unknown name ";
  return hintOf(nearestNames(reason.substr(open + 1, reason.size() - open - 2), scriptNames));
}

std::vector<std::string> PromptHelp::nearestNames(std::string_view name, bool scriptNames) const {
  // By distance, then words, variables, methods and properties before constants.
  std::vector<std::pair<std::pair<std::size_t, int>, std::string>> scored;
  // A candidate passes within 2 edits, or a third of the name's length if that is more: 12 letters
  // allow 4. It must also cost less than the name is long. The smaller distance, with or without
  // the suffix, counts.
  const auto consider = [&](std::string_view candidate, int group) {
    const std::size_t distance = std::min(editDistance(name, candidate), editDistance(name, withoutSuffix(candidate)));
    // Never a name that shares no letter with it: "x" suggests nothing.
    if (distance < name.size() && distance <= std::max<std::size_t>(2, name.size() / 3))
      scored.push_back({{distance, group}, std::string(candidate)});
  };
  if (scriptNames) {
    for (std::string_view word : languageWordNames()) consider(word, 0);
    for (const auto& variable : interpreter_.variables()) consider(variable.name, 0);
  }
  for (const RegisteredMethod& method : definition_.methods) consider(method.declaration.name, 0);
  for (const RegisteredProperty& property : definition_.properties) consider(property.name, 0);
  for (const RegisteredConstant& constant : definition_.constants) consider(constant.declaration.name, 1);
  // The scores order by distance, then group; being stable, the sort keeps equals in the order
  // they were considered above.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The closest only: a name one letter off is not buried among three off.
  std::vector<std::string> nearest;
  // Compares the whole score, not just the distance: with (1,0), (1,0) and (1,1) the first two are
  // returned and the constant is dropped.
  for (std::size_t i = 0; i < scored.size() && i < 3 && scored[i].first == scored[0].first; ++i)
    nearest.push_back(scored[i].second);
  return nearest;
}

// Catches a method called without an object and writes out the full call. A name that is also a
// built-in, keyword or variable gets no hint, nor does one followed by a dot or equals sign, since
// such a line may be meant as script.
std::optional<std::string> PromptHelp::objectHint(std::string_view line) const {
  std::string_view text = trim(line);
  std::size_t end = 0;
  while (end < text.size() && isNameCharacter(text[end])) ++end;
  if (end == 0) return std::nullopt;
  const std::string_view word = text.substr(0, end);
  const RegisteredMethod* method = definition_.findMethod(word);
  if (method == nullptr || script::isBuiltin(word) || script::isKeyword(word)) return std::nullopt;
  for (const auto& variable : interpreter_.variables())
    if (sameNameIgnoringCase(variable.name, word)) return std::nullopt;
  std::string_view rest = trim(text.substr(end));
  if (!rest.empty() && (rest.front() == '.' || rest.front() == '=')) return std::nullopt;
  if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') rest = trim(rest.substr(1, rest.size() - 2));
  // The arguments as ibic takes them, apart by spaces or commas; a bare word
  // where a String goes is quoted.
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && (rest[at] == ' ' || rest[at] == ',' || rest[at] == '\t')) ++at;
    if (at >= rest.size()) break;
    std::size_t stop = at;
    if (rest[at] == '"') {
      stop = rest.find('"', at + 1);
      stop = stop == std::string_view::npos ? rest.size() : stop + 1;
    } else {
      while (stop < rest.size() && rest[stop] != ' ' && rest[stop] != ',' && rest[stop] != '\t') ++stop;
    }
    arguments.emplace_back(rest.substr(at, stop - at));
    at = stop;
  }
  const std::vector<Parameter>& parameters = method->declaration.parameters;
  const std::vector<script::Interpreter::VariableInfo> variables = interpreter_.variables();
  std::string call = objectName() + "." + method->declaration.name + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    const bool stringVariable = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
      return v.type == script::ValueType::String && sameNameIgnoringCase(v.name, argument);
    });
    // With a String as second parameter, NAME 5 abc becomes g.NAME(5, "abc"). Text already quoted
    // and the name of a String variable stay as typed, as do arguments beyond the declared
    // parameters.
    if (i < parameters.size() && parameters[i].type == ValueType::String && argument.front() != '"' && !stringVariable)
      argument = "\"" + argument + "\"";
    call += (i == 0 ? "" : ", ") + argument;
  }
  call += ")";
  return method->declaration.name + " is a method of " + definition_.name + ": call it on an instance, " + call +
         "  (" + method->declarationText + ")";
}

// Returns where the name being typed starts along with its candidates: for "g.ib" start is 2,
// typed is "ib" and the object is "g".
platform::Completion PromptHelp::complete(std::string_view before) const {
  std::size_t start = before.size();
  while (start > 0 && isNameCharacter(before[start - 1])) --start;
  const std::string_view typed = before.substr(start);
  std::vector<std::string> names;
  const auto offer = [&](const std::string& name) {
    if (startsWithIgnoringCase(name, typed)) names.push_back(name);
  };
  const auto members = [&](bool withInstanceMembers) {
    for (const RegisteredConstant& constant : definition_.constants) offer(constant.declaration.name);
    if (!withInstanceMembers) return;
    for (const RegisteredMethod& method : definition_.methods) offer(method.declaration.name);
    for (const RegisteredProperty& property : definition_.properties) offer(property.name);
  };
  if (start > 0 && before[start - 1] == '.') {
    std::size_t objectStart = start - 1;
    while (objectStart > 0 && isNameCharacter(before[objectStart - 1])) --objectStart;
    const std::string_view object = before.substr(objectStart, start - 1 - objectStart);
    if (sameNameIgnoringCase(object, definition_.name)) {
      members(false);
    } else {
      for (const auto& variable : interpreter_.variables())
        if (sameNameIgnoringCase(variable.name, object) && variable.objectClass == &definition_) members(true);
    }
  } else {
    for (const auto& variable : interpreter_.variables()) offer(variable.name);
    offer(definition_.name);
  }
  std::sort(names.begin(), names.end());
  // unique drops equal neighbours only, so it needs the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return {start, names};
}

}  // namespace orvane::host
