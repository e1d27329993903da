#include <windows.h>

#include "platform/terminal.h"

namespace orvane::platform {
namespace {

std::atomic<bool>* interruptFlag = nullptr;

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interruptFlag != nullptr) interruptFlag->store(true);
  return TRUE;
}

}  // namespace

// The console edits cooked input itself (arrows, F7 history), so the prompt
// reads standard input as it is.
std::unique_ptr<LineEditor> openTerminalEditor(const std::string&, Completer, std::atomic<bool>*) { return nullptr; }

bool terminalEditorBuiltIn() { return false; }

void catchInterrupts(std::atomic<bool>* flag) {
  interruptFlag = flag;
  SetConsoleCtrlHandler(&onControl, TRUE);
}

std::string historyFilePath() { return {}; }

}  // namespace orvane::platform
