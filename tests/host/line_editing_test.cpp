// The host's own line editor, driven through a console of the test's own:
// the keys of the Windows prompt, its history across runs and Tab.
#include <gtest/gtest.h>

#include <deque>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "host/interactive/line_editing.h"
#include "host/interactive/tab_completion.h"
#include "tests/support/scratch_files.h"

namespace orvane::testing {
namespace {

using Kind = platform::Key::Kind;

// Plays back a queue of keys and records what the editor does to the console. Because the editor
// takes ownership, tests keep a reference to it, which stays valid as long as the editor lives.
class ScriptedConsole : public platform::KeyConsole {
 public:
  explicit ScriptedConsole(std::deque<platform::Key> keys) : keys_(std::move(keys)) {}
  // Counted up and down, so 0 after a read means that each start had its stop.
  void startReading() override { reading++; }
  void stopReading() override { reading--; }
  bool readKey(platform::Key& key) override {
    // An empty queue stands for the end of input; a read that runs out of keys ends and does not
    // wait.
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void write(std::string_view text) override { output += text; }
  void clearScreen() override { clears++; }
  // Queues keys for a further read, once the editor already owns the console.
  void add(std::deque<platform::Key> keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  std::string output;
  int clears = 0;
  int reading = 0;

 private:
  std::deque<platform::Key> keys_;
};

// Keys from a text: characters, and a few marks for the others.
std::deque<platform::Key> keys(std::string_view text) {
  // A name in braces gives one special key, any other byte a Character. The closing brace is
  // required, and a name that is not in the table gives no key at all. An opening brace itself
  // cannot be typed this way.
  std::deque<platform::Key> result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      result.push_back({Kind::Character, text[i]});
      continue;
    }
    const std::size_t end = text.find('}', i);
    const std::string_view name = text.substr(i + 1, end - i - 1);
    // Stops on the closing brace; the loop's own step then moves past it. For "{left}" at 0 the
    // brace is at 5 and the name is the 4 characters from 1.
    i = end;
    const std::pair<std::string_view, Kind> named[] = {
        {"enter", Kind::Enter},    {"bs", Kind::Backspace}, {"del", Kind::Delete},      {"left", Kind::Left},
        {"right", Kind::Right},    {"up", Kind::Up},        {"down", Kind::Down},       {"home", Kind::Home},
        {"end", Kind::End},        {"tab", Kind::Tab},      {"^U", Kind::ClearToStart}, {"^K", Kind::ClearToEnd},
        {"^L", Kind::ClearScreen}, {"^C", Kind::Interrupt}, {"^D", Kind::EndOfInput}};
    for (const auto& [word, kind] : named)
      if (word == name) result.push_back({kind, 0});
  }
  return result;
}

struct Edited {
  platform::LineRead read;
  std::string line;
};

Edited readOne(host::KeyLineEditor& editor) {
  // Starts as End with no text, and read then replaces the result and may fill the line.
  Edited edited{platform::LineRead::End, ""};
  edited.read = editor.read("> ", edited.line);
  return edited;
}

// The expected line counts only when the read gives a Line; for Interrupted and End the text is
// not compared.
struct EditCase {
  const char* name;
  const char* keys;
  platform::LineRead read;
  const char* line;
};

class EditingKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditingKeys, GiveTheLine) {
  auto console = std::make_unique<ScriptedConsole>(keys(GetParam().keys));
  // Taken before the move: moving the unique_ptr hands over the pointer, while the console object
  // stays where it is.
  ScriptedConsole& seen = *console;
  host::KeyLineEditor editor(std::move(console), "", nullptr);
  const Edited edited = readOne(editor);
  EXPECT_EQ(edited.read, GetParam().read);
  if (edited.read == platform::LineRead::Line) { EXPECT_EQ(edited.line, GetParam().line); }
  // Holds for each way a read can end, Ctrl+C and the end of the keys included; otherwise the
  // user's console would stay in the editor's mode.
  EXPECT_EQ(seen.reading, 0) << "the console is left as it was";
}

// In BackspaceAndDelete, "Prinnt" loses its second n from before the t, then the t itself, and "t
// 2" makes it "Print 2"; Home, Delete and P put the same first letter back. In CtrlUInTheMiddle
// seven steps left from 11 bring the cursor to 4, just behind "junk". Ctrl+D ends the input only
// on an empty line and deletes under the cursor otherwise. Text without Enter before the keys run
// out is not returned as a line.
const EditCase kEditCases[] = {
    {"Typed", "Print 1{enter}", platform::LineRead::Line, "Print 1"},
    {"BackspaceAndDelete", "Prinnt{left}{bs}{right}{bs}t 2{home}{del}P{enter}", platform::LineRead::Line, "Print 2"},
    {"InsertInTheMiddle", "Pt 3{left}{left}{left}rin{enter}", platform::LineRead::Line, "Print 3"},
    {"HomeAndEnd", "rint{home}P{end} 4{enter}", platform::LineRead::Line, "Print 4"},
    {"CtrlUClearsBeforeTheCursor", "junk{^U}Print 5{enter}", platform::LineRead::Line, "Print 5"},
    {"CtrlUInTheMiddle", "junkPrint 6{left}{left}{left}{left}{left}{left}{left}{^U}{enter}", platform::LineRead::Line,
     "Print 6"},
    {"CtrlKClearsFromTheCursor", "Print 7 junk{left}{left}{left}{left}{left}{^K}{enter}", platform::LineRead::Line,
     "Print 7"},
    {"LeftAndRightStopAtTheEnds", "{left}{bs}a{right}{right}b{enter}", platform::LineRead::Line, "ab"},
    {"CtrlCEndsTheRead", "Print{^C}", platform::LineRead::Interrupted, ""},
    {"CtrlDAtAnEmptyLineEnds", "{^D}", platform::LineRead::End, ""},
    {"CtrlDOnTextDeletes", "ab{left}{^D}{enter}", platform::LineRead::Line, "a"},
    {"EndOfTheKeysEnds", "Print", platform::LineRead::End, ""},
};

INSTANTIATE_TEST_SUITE_P(LineEditor, EditingKeys, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditor, CtrlCIsNotKeptForTheNextLine) {
  // Both reads use one editor and one queue, so an x left in the buffer would show up as "xPrint
  // 8".
  auto console = std::make_unique<ScriptedConsole>(keys("x{^C}Print 8{enter}"));
  host::KeyLineEditor editor(std::move(console), "", nullptr);
  EXPECT_EQ(readOne(editor).read, platform::LineRead::Interrupted);
  const Edited next = readOne(editor);
  EXPECT_EQ(next.read, platform::LineRead::Line);
  EXPECT_EQ(next.line, "Print 8");
}

TEST(LineEditor, RedrawsWithoutEscapesAndBlanksWhatWasLonger) {
  auto console = std::make_unique<ScriptedConsole>(keys("abc{bs}{enter}"));
  ScriptedConsole& seen = *console;
  host::KeyLineEditor editor(std::move(console), "", nullptr);
  readOne(editor);
  // The redraw has to work on a console that does not interpret escape sequences, so it may use
  // only carriage returns and plain text.
  EXPECT_EQ(seen.output.find('\x1b'), std::string::npos);
  // After the backspace: the shorter line, a blank over the old last byte, the cursor at its end.
  EXPECT_NE(seen.output.find("\r> ab \r> ab"), std::string::npos) << seen.output;
}

TEST(LineEditor, CtrlLClearsTheScreenAndKeepsTheLine) {
  auto console = std::make_unique<ScriptedConsole>(keys("Print{^L} 9{enter}"));
  ScriptedConsole& seen = *console;
  host::KeyLineEditor editor(std::move(console), "", nullptr);
  EXPECT_EQ(readOne(editor).line, "Print 9");
  // Clearing has to go through the console's own clearScreen, once, and the text typed before it
  // must still be there for " 9" to be added.
  EXPECT_EQ(seen.clears, 1);
}

TEST(LineEditor, HistoryGoesUpAndBackDownToWhatWasTyped) {
  // The history is filled after the editor is made but before the first read, so this Up already
  // finds the entries.
  auto console = std::make_unique<ScriptedConsole>(keys("{up}{enter}"));
  ScriptedConsole& seen = *console;
  host::KeyLineEditor editor(std::move(console), "", nullptr);
  editor.remember("Print 1");
  editor.remember("Print 2");
  editor.remember("Print 2");  // the same again is kept once
  editor.remember("   ");      // blank lines are not kept
  EXPECT_EQ(editor.history(), (std::vector<std::string>{"Print 1", "Print 2"}));
  EXPECT_EQ(readOne(editor).line, "Print 2");
  // With two entries the third Up has nowhere to go and stays at the oldest.
  seen.add(keys("{up}{up}{up}{enter}"));
  EXPECT_EQ(readOne(editor).line, "Print 1");
  // Up to "Print 2" and "Print 1", then down to "Print 2" and to the unfinished "new", which must
  // have been set aside at the first Up. The last Down stays there.
  seen.add(keys("new{up}{up}{down}{down}{down}{enter}"));
  EXPECT_EQ(readOne(editor).line, "new");
}

TEST(LineEditor, HistoryLastsAcrossRuns) {
  const std::string file = test_support::scratchPath("line-editor-history");
  // A file left by a run that broke off would add entries to the ones expected.
  std::remove(file.c_str());
  {
    // The block ends the first editor before the second one reads the file, as two runs of the
    // host would.
    host::KeyLineEditor first(std::make_unique<ScriptedConsole>(keys("")), file, nullptr);
    first.remember("Dim x As Integer");
    first.remember("Print x");
  }
  auto console = std::make_unique<ScriptedConsole>(keys("{up}{up}{enter}"));
  host::KeyLineEditor second(std::move(console), file, nullptr);
  EXPECT_EQ(second.history(), (std::vector<std::string>{"Dim x As Integer", "Print x"}));
  // Two steps up reach the older entry, so the order has survived the file as well.
  EXPECT_EQ(readOne(second).line, "Dim x As Integer");
  std::remove(file.c_str());
}

// A simple completer for the editor's tests: the word begins after the last blank, dot or open
// bracket, or at 0 without one. In "g.sta" the dot is at 1, so the word starts at 2 and is "sta".
// Case is ignored, and an empty word matches every candidate.
platform::Completion completeFrom(std::string_view before, const std::vector<std::string>& words) {
  const std::size_t start = before.find_last_of(" .(") == std::string_view::npos ? 0 : before.find_last_of(" .(") + 1;
  platform::Completion completion;
  completion.wordStart = start;
  const std::string_view typed = before.substr(start);
  // The length is compared first, because std::equal reads as many characters from the word as
  // were typed.
  for (const std::string& word : words)
    if (word.size() >= typed.size() && std::equal(typed.begin(), typed.end(), word.begin(), [](char a, char b) {
          // tolower is undefined for negative values, which a plain char above 127 can be; hence
          // the casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      completion.candidates.push_back(word);
  return completion;
}

TEST(LineEditor, TabCompletesOneAndListsMany) {
  const std::vector<std::string> words = {"ibclr", "ibrd", "ibrda", "ibwrt", "StateString"};
  auto complete = [&](std::string_view before) { return completeFrom(before, words); };
  // The whole typed word is replaced, not just continued, so "sta" takes on the case of
  // "StateString".
  auto console = std::make_unique<ScriptedConsole>(keys("g.sta{tab}{enter}"));
  ScriptedConsole& seen = *console;
  host::KeyLineEditor editor(std::move(console), "", complete);
  EXPECT_EQ(readOne(editor).line, "g.StateString");
  // "ibr" shares "ibrd" with both: that much is put in; then both are listed.
  seen.add(keys("g.ibr{tab}{tab}a{enter}"));
  EXPECT_EQ(readOne(editor).line, "g.ibrda");
  EXPECT_NE(seen.output.find("ibrd  ibrda"), std::string::npos) << seen.output;
  // Nothing matches: nothing changes.
  seen.add(keys("g.zz{tab}{enter}"));
  EXPECT_EQ(readOne(editor).line, "g.zz");
}

// The one layout of Tab's candidates, for the host's editor and libedit's alike.
TEST(TabCompletion, ListsTheCandidatesInOrderInLinesThatFitTheConsole) {
  std::vector<std::string> candidates;
  // Each name is 10 characters and takes 12 with its two blanks; six make 72, and a seventh would
  // go past 78.
  for (int i = 0; i < 20; ++i) candidates.push_back("candidat" + std::to_string(10 + i));
  candidates.push_back(std::string(90, 'w'));  // wider than the console: a line of its own
  candidates.push_back("last");
  const std::vector<std::string> lines = host::candidateColumns(candidates);
  ASSERT_EQ(lines.size(), 6u);  // six of twelve columns a line, then the wide one, then the last
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 4) { EXPECT_LE(lines[i].size(), 78u) << lines[i]; }
    joined += lines[i];
  }
  EXPECT_EQ(lines[0], "candidat10  candidat11  candidat12  candidat13  candidat14  candidat15  ");
  EXPECT_EQ(lines[4], std::string(90, 'w') + "  ");
  EXPECT_EQ(lines[5], "last  ");
  // Joined again, the lines must give each candidate once and in order, so none is lost or
  // repeated where a line breaks.
  std::string expected;
  for (const std::string& candidate : candidates) expected += candidate + "  ";
  EXPECT_EQ(joined, expected);
}

TEST(TabCompletion, ReplacesTheTypedWordWithWhatTheCandidatesShare) {
  // The word starts at 2 of 5 characters, so 3 are erased before the insertion.
  const auto one = host::tabEdit("g.sta", platform::Completion{2, {"StateString"}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->erase, 3u);
  EXPECT_EQ(one->insert, "StateString");
  // "IBR" is shorter than the shared "ibrd", so this Tab only edits, correcting the case too, and
  // lists nothing yet.
  const auto shared = host::tabEdit("g.IBR", platform::Completion{2, {"ibrd", "ibrda"}});
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->erase, 3u);
  EXPECT_EQ(shared->insert, "ibrd");
  EXPECT_TRUE(shared->listing.empty());
  // The typed word already equals the shared part; with nothing left to insert, the candidates are
  // listed.
  const auto listed = host::tabEdit("g.ibrd", platform::Completion{2, {"ibrd", "ibrda"}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->listing, (std::vector<std::string>{"ibrd  ibrda  "}));
  EXPECT_FALSE(host::tabEdit("g.zz", platform::Completion{2, {}}));
  // Here the length to erase would be 1 - 5, below zero, so there must be no edit at all.
  EXPECT_FALSE(host::tabEdit("g", platform::Completion{5, {"ibrd"}}));  // a word start past the cursor
}

}  // namespace
}  // namespace orvane::testing
