// The host's own line editor over a console read key by key: editing keys,
// history kept in a file across runs, Tab completion. The prompt uses it
// where the system offers no line editor (the Windows console); the tests
// drive it through a console of their own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace orvane::host {

class KeyLineEditor : public platform::LineEditor {
 public:
  // `historyFile`: "" for none. Lines beyond the newest 1000 are dropped.
  KeyLineEditor(std::unique_ptr<platform::KeyConsole> console, std::string historyFile, platform::Completer completer);
  // Ctrl-C ends the read as Interrupted: it interrupts nothing later.
  platform::LineRead read(const char* prompt, std::string& line) override;
  void remember(const std::string& line) override;

  const std::vector<std::string>& history() const { return history_; }

 private:
  void redraw();
  void complete();
  void save() const;

  std::unique_ptr<platform::KeyConsole> console_;
  std::string file_;
  platform::Completer completer_;
  std::vector<std::string> history_;
  // The line being edited.
  std::string prompt_;
  std::string buffer_;
  std::size_t cursor_ = 0;
  std::size_t drawn_ = 0;  // the length of the line as last drawn
};

}  // namespace orvane::host
