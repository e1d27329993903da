// The terminal of orvane-host's prompt: Ctrl-C, and the line editor where
// the system has one (libedit on POSIX builds that found it), or the console
// key by key for the host's own line editor (the Windows console).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class LineRead { Line, Interrupted, End };

class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Shows `prompt` and reads one line, without its line break.
  virtual LineRead read(const char* prompt, std::string& line) = 0;
  // Adds a line to the history (and to its file, if any).
  virtual void remember(const std::string& line) = 0;
};

// What Tab may put in place of the word that ends the text before the cursor.
struct Completion {
  std::size_t wordStart = 0;
  std::vector<std::string> candidates;
};
using Completer = std::function<Completion(std::string_view beforeCursor)>;

// What Tab does to the line: the last `erase` bytes before the cursor give
// way to `insert`, or, when there are `listing` lines, they are shown under
// the line, which is then drawn again.
struct TabEdit {
  std::size_t erase = 0;
  std::string insert;
  std::vector<std::string> listing;
};
// Nothing when Tab does nothing.
using TabHandler = std::function<std::optional<TabEdit>(std::string_view beforeCursor)>;

// The terminal's line editor on standard input and output, with its history
// loaded from and kept in `historyFile` ("" for none) and Tab doing what `tab` says;
// null when the build has none or either side is not a terminal. Ctrl-C
// while it reads raises `interrupt` and ends the read.
std::unique_ptr<LineEditor> openTerminalEditor(const std::string& historyFile, TabHandler tab,
                                               std::atomic<bool>* interrupt);

// One key of a console read key by key, named by what it does at the prompt.
struct Key {
  enum class Kind {
    Character,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Tab,
    ClearToStart,  // Ctrl-U
    ClearToEnd,    // Ctrl-K
    ClearScreen,   // Ctrl-L
    Interrupt,     // Ctrl-C
    EndOfInput,    // Ctrl-D, Ctrl-Z
    Ignored,
  };
  Kind kind = Kind::Ignored;
  char character = 0;  // for Character: a byte of the console's code page
};

// A console read key by key, for a line editor of the host's own.
class KeyConsole {
 public:
  virtual ~KeyConsole() = default;
  // Between these the console hands over every key, Ctrl-C too, instead of
  // editing lines itself; outside them Ctrl-C interrupts as usual.
  virtual void startReading() = 0;
  virtual void stopReading() = 0;
  // The next key; false at the end of the input.
  virtual bool readKey(Key& key) = 0;
  virtual void write(std::string_view text) = 0;
  virtual void clearScreen() = 0;
};

// The console of standard input and output key by key, where the build
// edits lines itself (Windows); null elsewhere, or when either side is not
// a console. A Ctrl-C that reaches the process as an event rather than a
// key (as Wine's console may send it) raises `interrupt`; readKey then gives
// it as the key Interrupt and lowers the flag, so nothing later is stopped.
std::unique_ptr<KeyConsole> openKeyConsole(std::atomic<bool>* interrupt);

// What a key of the Windows console does: its virtual key code, the
// character it gives and whether Ctrl is held (declared on every platform,
// defined where there is such a console).
Key keyOfConsoleEvent(unsigned virtualKey, char character, bool control);

// True when a terminal editor can be had here (the build found one).
bool terminalEditorBuiltIn();

// From now on Ctrl-C raises `flag` instead of ending the process, and a read
// of standard input that it interrupts returns early.
void catchInterrupts(std::atomic<bool>* flag);

// Where the prompt keeps its history: ORVANE_HISTORY when set ("" there: no
// file), else .orvane_history in the home folder; "" when there is none.
std::string historyFilePath();

}  // namespace orvane::platform
