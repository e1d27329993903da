/*
 * Gives the prompt its terminal side on POSIX: a Ctrl-C flag raised from a signal handler and,
 * where the build has libedit, a line editor with history and Tab. A read hands control to
 * el_gets, which calls back into static functions that find their object through the editor's
 * client data. An interrupt raises the shared flag and makes the character read fail; the line
 * read then lowers the flag and reports Interrupted. For a signal this works only once
 * catchInterrupts has been given the same flag as the editor.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "platform/terminal.h"

#ifdef ORVANE_HAVE_LIBEDIT
#include <histedit.h>

#include <cstdio>
#include <string>
#endif

namespace orvane::platform {
namespace {

std::atomic<bool>* interruptFlag = nullptr;

// Runs in signal context, between any two steps of the program, so it does no more than store to
// an atomic; the rest is left to the code that polls the flag.
void onInterrupt(int) {
  if (interruptFlag != nullptr) interruptFlag->store(true);
}

#ifdef ORVANE_HAVE_LIBEDIT

class LibeditEditor : public LineEditor {
 public:
  LibeditEditor(std::string historyFile, TabHandler tab, std::atomic<bool>* interrupt)
      : file_(std::move(historyFile)), tab_(std::move(tab)), interrupt_(interrupt) {
    // Takes the character set from the environment. mbrtowc in readCharacter depends on it: in the
    // default C locale a UTF-8 letter would not be put together from its bytes.
    std::setlocale(LC_CTYPE, "");
    history_ = history_init();
    history(history_, &event_, H_SETSIZE, 1000);
    history(history_, &event_, H_SETUNIQUE, 1);
    if (!file_.empty()) history(history_, &event_, H_LOAD, file_.c_str());
    editor_ = el_init("orvane-host", stdin, stdout, stderr);
    // Must come before a callback can run, since the callbacks get back to this object through the
    // client data.
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 0);
    el_set(editor_, EL_PROMPT, &LibeditEditor::promptText);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_GETCFN, &LibeditEditor::readCharacter);
    // The wide forms: the narrow ones keep copies of their texts for ever.
    el_wset(editor_, EL_ADDFN, L"orvane-complete", L"complete a name", &LibeditEditor::complete);
    el_wset(editor_, EL_BIND, L"^I", L"orvane-complete", nullptr);
    el_source(editor_, nullptr);  // the user's ~/.editrc
  }
  // The editor goes first because it still refers to the history it was given through EL_HIST.
  ~LibeditEditor() override {
    el_end(editor_);
    history_end(history_);
  }
  LibeditEditor(const LibeditEditor&) = delete;
  LibeditEditor& operator=(const LibeditEditor&) = delete;

  LineRead read(const char* prompt, std::string& line) override {
    prompt_ = prompt;
    int count = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr || count <= 0) {
      // A failed read and the end of the input look alike here; only the flag tells them apart.
      // exchange lowers it in the same step, so the next read does not start out interrupted.
      if (interrupt_ != nullptr && interrupt_->exchange(false)) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return LineRead::Interrupted;
      }
      return LineRead::End;
    }
    line.assign(text, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return LineRead::Line;
  }

  void remember(const std::string& line) override {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    history(history_, &event_, H_ENTER, line.c_str());
    // Saved after each line rather than at exit, so a host that is killed keeps its history.
    if (!file_.empty()) history(history_, &event_, H_SAVE, file_.c_str());
  }

 private:
  static LibeditEditor& self(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<LibeditEditor*>(data);
  }

  static char* promptText(EditLine* editor) { return self(editor).prompt_.data(); }

  // Reads what the terminal sends, so that Ctrl-C ends the read instead of
  // the editor retrying it.
  static int readCharacter(EditLine* editor, wchar_t* character) {
    LibeditEditor& me = self(editor);
    std::mbstate_t state{};
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got == 0) return 0;
      if (got < 0) {
        // EINTR from another signal, say a resized window, just reads again; with the flag up it
        // ends the read.
        if (errno == EINTR && (me.interrupt_ == nullptr || !me.interrupt_->load())) continue;
        return -1;
      }
      if (byte == '\x03') {  // Ctrl-C passed as a character
        if (me.interrupt_ != nullptr) me.interrupt_->store(true);
        errno = EINTR;
        return -1;
      }
      wchar_t wide = 0;
      const std::size_t used = std::mbrtowc(&wide, &byte, 1, &state);
      if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of one character
      // Not a character in this locale: the conversion state is unspecified after an error, so it
      // is reset, and the byte stands for itself, 0xE9 becoming the wide character 233.
      if (used == static_cast<std::size_t>(-1)) {
        state = {};
        wide = static_cast<unsigned char>(byte);
      }
      *character = wide;
      return 1;
    }
  }

  static unsigned char complete(EditLine* editor, int) {
    LibeditEditor& me = self(editor);
    const LineInfo* info = el_line(editor);
    const std::string_view before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
    const std::optional<TabEdit> edit = me.tab_ ? me.tab_(before) : std::nullopt;
    if (!edit) return CC_ERROR;
    if (edit->listing.empty()) {
      el_deletestr(editor, static_cast<int>(edit->erase));
      el_insertstr(editor, edit->insert.c_str());
      return CC_REFRESH;
    }
    std::string list = "\n";
    for (const std::string& line : edit->listing) list += line + "\n";
    std::fputs(list.c_str(), stdout);
    std::fflush(stdout);
    return CC_REDISPLAY;
  }

  std::string file_;
  TabHandler tab_;
  std::atomic<bool>* interrupt_;
  std::string prompt_;
  History* history_ = nullptr;
  HistEvent event_{};
  EditLine* editor_ = nullptr;
};

#endif

}  // namespace

std::unique_ptr<LineEditor> openTerminalEditor(const std::string& historyFile, TabHandler tab,
                                               std::atomic<bool>* interrupt) {
#ifdef ORVANE_HAVE_LIBEDIT
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
    return std::make_unique<LibeditEditor>(historyFile, std::move(tab), interrupt);
#else
  (void)historyFile;
  (void)tab;
  (void)interrupt;
#endif
  return nullptr;
}

// libedit edits lines here.
std::unique_ptr<KeyConsole> openKeyConsole(std::atomic<bool>*) { return nullptr; }

bool terminalEditorBuiltIn() {
#ifdef ORVANE_HAVE_LIBEDIT
  return true;
#else
  return false;
#endif
}

void catchInterrupts(std::atomic<bool>* flag) {
  // Set before the handler is installed, so that the first signal finds it.
  interruptFlag = flag;
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  sigaction(SIGINT, &action, nullptr);
}

std::string historyFilePath() {
  if (const char* named = std::getenv("ORVANE_HISTORY")) return named;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return std::string(home) + "/.orvane_history";
}

}  // namespace orvane::platform
