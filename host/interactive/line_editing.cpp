/*
 * Edits one line at a time on a console read key by key, keeping the text and the cursor's offset
 * in memory and repainting the whole line after a key that may change it. read() resets that
 * state, then loops until Enter, an interrupt or the end of input; redraw() paints, and complete()
 * applies what tabEdit decides. The history is loaded by the constructor and walked with Up and
 * Down. read() does not store the line it returns: the caller passes it to remember(), which also
 * rewrites the file.
 */
#include "host/interactive/line_editing.h"

#include "host/interactive/tab_completion.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace orvane::host {
namespace {

constexpr std::size_t kHistoryLines = 1000;

// Reading keys for as long as it lives.
struct Reading {
  platform::KeyConsole& console;
  // The pairing with the destructor makes stopReading() run on each return from read(), and also
  // when something in the loop throws.
  explicit Reading(platform::KeyConsole& c) : console(c) { console.startReading(); }
  ~Reading() { console.stopReading(); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

}  // namespace

KeyLineEditor::KeyLineEditor(std::unique_ptr<platform::KeyConsole> console, std::string historyFile,
                             platform::Completer completer)
    : console_(std::move(console)), file_(std::move(historyFile)), completer_(std::move(completer)) {
  if (file_.empty()) return;
  std::ifstream in(file_, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Binary mode leaves the '\r' of a CRLF file in the line, so it is taken off before the test
    // for an empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) history_.push_back(line);
  }
  // The oldest lines stand first, so the cut is made at the front: of 1200 lines the first 200 go.
  if (history_.size() > kHistoryLines)
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(kHistoryLines));
}

void KeyLineEditor::redraw() {
  // Back to the line's start, the whole line, blanks over what was longer,
  // then again up to the cursor: no escape sequences, so any console serves.
  std::string text = "\r" + prompt_ + buffer_;
  const std::size_t length = prompt_.size() + buffer_.size();
  // If 20 characters were drawn before and the line now has 17, three blanks wipe the rest. One
  // char is counted as one column.
  if (drawn_ > length) text.append(drawn_ - length, ' ');
  text += "\r" + prompt_ + buffer_.substr(0, cursor_);
  console_->write(text);
  drawn_ = length;
}

void KeyLineEditor::complete() {
  if (!completer_) return;
  const std::string before = buffer_.substr(0, cursor_);
  const std::optional<platform::TabEdit> edit = tabEdit(before, completer_(before));
  if (!edit) return;
  // No listing means an edit at the cursor. With the cursor at 5, erase 2 and an insert of 6
  // characters, the text from 3 is replaced and the cursor ends at 9.
  if (edit->listing.empty()) {
    buffer_.replace(cursor_ - edit->erase, edit->erase, edit->insert);
    cursor_ = cursor_ - edit->erase + edit->insert.size();
    redraw();
    return;
  }
  std::string list = "\r\n";
  for (const std::string& line : edit->listing) list += line + "\r\n";
  console_->write(list);
  // The list has moved the output to a fresh line, where nothing older needs blanking.
  drawn_ = 0;
  redraw();
}

platform::LineRead KeyLineEditor::read(const char* prompt, std::string& line) {
  using Kind = platform::Key::Kind;
  prompt_ = prompt;
  buffer_.clear();
  cursor_ = 0;
  drawn_ = 0;
  std::size_t recalled = history_.size();  // history_.size(): the line being typed
  std::string typed;                       // that line, while older ones are shown
  Reading reading(*console_);
  redraw();
  for (;;) {
    platform::Key key;
    if (!console_->readKey(key)) {
      console_->write("\r\n");
      return platform::LineRead::End;
    }
    switch (key.kind) {
      case Kind::Character: buffer_.insert(cursor_++, 1, key.character); break;
      case Kind::Enter:
        console_->write("\r\n");
        // `line` is set only here; on the other returns the caller's string keeps what it had.
        line = buffer_;
        return platform::LineRead::Line;
      case Kind::Interrupt: console_->write("\r\n"); return platform::LineRead::Interrupted;
      case Kind::EndOfInput:
        if (buffer_.empty()) {
          console_->write("\r\n");
          return platform::LineRead::End;
        }
        // On a line with text this key deletes under the cursor, as Delete does; only on an empty
        // line does it end the input.
        if (cursor_ < buffer_.size()) buffer_.erase(cursor_, 1);
        break;
      case Kind::Backspace:
        if (cursor_ > 0) buffer_.erase(--cursor_, 1);
        break;
      case Kind::Delete:
        if (cursor_ < buffer_.size()) buffer_.erase(cursor_, 1);
        break;
      case Kind::Left:
        if (cursor_ > 0) cursor_--;
        break;
      case Kind::Right:
        if (cursor_ < buffer_.size()) cursor_++;
        break;
      case Kind::Home: cursor_ = 0; break;
      case Kind::End: cursor_ = buffer_.size(); break;
      case Kind::Up:
      case Kind::Down: {
        const bool up = key.kind == Kind::Up;
        if (up ? recalled == 0 : recalled >= history_.size()) break;
        // The typed line is saved only on leaving it. With 3 entries, Up goes from 3 to 2 and
        // shows history_[2]; Down returns to 3 and brings `typed` back. Edits to a recalled entry
        // stay in buffer_ and are lost on moving on, so history_ itself never changes here.
        if (recalled == history_.size()) typed = buffer_;
        recalled = up ? recalled - 1 : recalled + 1;
        buffer_ = recalled == history_.size() ? typed : history_[recalled];
        cursor_ = buffer_.size();
        break;
      }
      case Kind::Tab: complete(); continue;
      case Kind::ClearToStart:
        buffer_.erase(0, cursor_);
        cursor_ = 0;
        break;
      case Kind::ClearToEnd: buffer_.erase(cursor_); break;
      case Kind::ClearScreen:
        console_->clearScreen();
        drawn_ = 0;
        break;
      case Kind::Ignored: continue;
    }
    redraw();
  }
}

void KeyLineEditor::remember(const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos) return;
  // Only a repeat of the last entry is skipped: a, b, a stays three entries.
  if (!history_.empty() && history_.back() == line) return;
  history_.push_back(line);
  // One erase is enough, since the size was within the limit before this one line was added.
  if (history_.size() > kHistoryLines) history_.erase(history_.begin());
  save();
}

void KeyLineEditor::save() const {
  if (file_.empty()) return;
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  for (const std::string& line : history_) out << line << "\n";
}

}  // namespace orvane::host
