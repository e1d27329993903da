/*
 * Serves the prompt on the Windows console: it turns input records into line editing keys, writes
 * and clears the screen, and raises a flag on Ctrl-C events. A caller opens the console, puts its
 * reading between startReading and stopReading, and asks readKey for keys in between. Ctrl-C can
 * come as character 3 in a key record or as an event on the control handler, and readKey gives the
 * same Interrupt key for both.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/terminal.h"

namespace orvane::platform {
namespace {

std::atomic<bool>* interruptFlag = nullptr;

// Windows calls this on a thread of its own, hence the atomic flag. TRUE ends the handling, so the
// default handler does not end the process; closing the window or logging off is passed on with
// FALSE.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interruptFlag != nullptr) interruptFlag->store(true);
  return TRUE;
}

// The console key by key, through its input records.
class WindowsConsole : public KeyConsole {
 public:
  WindowsConsole(HANDLE input, HANDLE output, DWORD mode, std::atomic<bool>* interrupt)
      : input_(input), output_(output), mode_(mode), interrupt_(interrupt) {}
  // Puts back the mode found at opening, even when a read was left without stopReading.
  ~WindowsConsole() override { SetConsoleMode(input_, mode_); }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void startReading() override {
    // No line input, no echo, and Ctrl-C as a key rather than a signal.
    SetConsoleMode(input_,
                   (mode_ | ENABLE_EXTENDED_FLAGS) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  }
  void stopReading() override { SetConsoleMode(input_, mode_); }

  bool readKey(Key& key) override {
    if (repeats_ > 0) {
      repeats_--;
      key = repeated_;
      return true;
    }
    for (;;) {
      // Waiting in short steps, so that a Ctrl-C event ends the wait too.
      const DWORD waited = WaitForSingleObject(input_, 50);
      // Tested before the result of the wait, so a pending interrupt comes ahead of a waiting key,
      // which stays queued for the next call.
      if (interrupt_ != nullptr && interrupt_->exchange(false)) {
        key = {Key::Kind::Interrupt, 0};
        return true;
      }
      if (waited == WAIT_TIMEOUT) continue;
      if (waited != WAIT_OBJECT_0) return false;
      INPUT_RECORD record;
      DWORD read = 0;
      if (!ReadConsoleInputA(input_, &record, 1, &read) || read == 0) return false;
      // Mouse, focus and resize records and key releases also end the wait; they are taken off the
      // queue and dropped.
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
      const bool control = (event.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
      key = keyOfConsoleEvent(event.wVirtualKeyCode, event.uChar.AsciiChar, control);
      if (key.kind == Key::Kind::Ignored) continue;
      // A held key can arrive as one record: with a count of 3, this call returns the key and the
      // next two calls return the copy.
      if (event.wRepeatCount > 1) {
        repeated_ = key;
        repeats_ = event.wRepeatCount - 1;
      }
      return true;
    }
  }

  void write(std::string_view text) override {
    DWORD written = 0;
    WriteConsoleA(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  void clearScreen() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    // The whole buffer, scrolled-off rows too: 120 columns by 3000 rows make 360000 cells.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    const COORD origin = {0, 0};
    FillConsoleOutputCharacterA(output_, ' ', cells, origin, &done);
    FillConsoleOutputAttribute(output_, info.wAttributes, cells, origin, &done);
    SetConsoleCursorPosition(output_, origin);
  }

 private:
  HANDLE input_;
  HANDLE output_;
  DWORD mode_;
  std::atomic<bool>* interrupt_;
  Key repeated_;
  unsigned repeats_ = 0;
};

}  // namespace

Key keyOfConsoleEvent(unsigned virtualKey, char character, bool control) {
  using Kind = Key::Kind;
  // Virtual keys go first: the arrows give no character, and Enter, Backspace and Tab give control
  // characters that would end up as Ignored below.
  switch (virtualKey) {
    case VK_RETURN: return {Kind::Enter, 0};
    case VK_BACK: return {Kind::Backspace, 0};
    case VK_DELETE: return {Kind::Delete, 0};
    case VK_LEFT: return {Kind::Left, 0};
    case VK_RIGHT: return {Kind::Right, 0};
    case VK_UP: return {Kind::Up, 0};
    case VK_DOWN: return {Kind::Down, 0};
    case VK_HOME: return {Kind::Home, 0};
    case VK_END: return {Kind::End, 0};
    case VK_TAB: return {Kind::Tab, 0};
    default: break;
  }
  // Ctrl with a letter gives its control character: Ctrl-C is 3.
  switch (character) {
    case '\x01': return {Kind::Home, 0};
    case '\x02': return {Kind::Left, 0};
    case '\x03': return {Kind::Interrupt, 0};
    case '\x04':
    case '\x1a': return {Kind::EndOfInput, 0};
    case '\x05': return {Kind::End, 0};
    case '\x06': return {Kind::Right, 0};
    case '\x0b': return {Kind::ClearToEnd, 0};
    case '\x0c': return {Kind::ClearScreen, 0};
    case '\x0e': return {Kind::Down, 0};
    case '\x10': return {Kind::Up, 0};
    case '\x15': return {Kind::ClearToStart, 0};
    default: break;
  }
  // The cast matters where char is signed: byte 0xE9 would be -23 and count as a control
  // character, while as unsigned it is 233 and passes.
  if (control || character == 0 || static_cast<unsigned char>(character) < 32) return {Kind::Ignored, 0};
  return {Kind::Character, character};
}

std::unique_ptr<KeyConsole> openKeyConsole(std::atomic<bool>* interrupt) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inputMode = 0, outputMode = 0;
  // GetConsoleMode fails for a file or a pipe, which makes it the test for a console. outputMode
  // serves only that test; inputMode is the mode restored later.
  if (!GetConsoleMode(input, &inputMode) || !GetConsoleMode(output, &outputMode)) return nullptr;
  return std::make_unique<WindowsConsole>(input, output, inputMode, interrupt);
}

// The host edits lines itself on the console (openKeyConsole).
std::unique_ptr<LineEditor> openTerminalEditor(const std::string&, TabHandler, std::atomic<bool>*) { return nullptr; }

bool terminalEditorBuiltIn() { return false; }

void catchInterrupts(std::atomic<bool>* flag) {
  interruptFlag = flag;
  SetConsoleCtrlHandler(&onControl, TRUE);
}

std::string historyFilePath() {
  if (const char* named = std::getenv("ORVANE_HISTORY")) return named;
  const char* home = std::getenv("USERPROFILE");
  if (home == nullptr || *home == '\0') return {};
  return std::string(home) + "\\.orvane_history";
}

}  // namespace orvane::platform
