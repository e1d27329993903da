// The terminal of orvane-host's prompt: Ctrl-C, and the line editor where
// the system has one (libedit on POSIX builds that found it; on Windows the
// console's own editing of cooked input, so no editor here).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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

// The terminal's line editor on standard input and output, with its history
// loaded from and kept in `historyFile` ("" for none) and Tab completion;
// null when the build has none or either side is not a terminal. Ctrl-C
// while it reads raises `interrupt` and ends the read.
std::unique_ptr<LineEditor> openTerminalEditor(const std::string& historyFile, Completer completer,
                                               std::atomic<bool>* interrupt);

// True when a terminal editor can be had here (the build found one).
bool terminalEditorBuiltIn();

// From now on Ctrl-C raises `flag` instead of ending the process, and a read
// of standard input that it interrupts returns early.
void catchInterrupts(std::atomic<bool>* flag);

// Where the prompt keeps its history: ORVANE_HISTORY when set ("" there: no
// file), else .orvane_history in the home folder; "" when there is none.
std::string historyFilePath();

}  // namespace orvane::platform
