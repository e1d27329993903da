// orvane-host's prompt on a pseudo-terminal, as a user at a keyboard meets
// it: line editing, Tab completion, history across runs, help, Ctrl-C and
// the end of input. Keys are the editor's emacs bindings, which do not
// depend on the terminal type.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/interactive/method_reference.h"
#include "host/interactive/prompt_help.h"
#include "platform/terminal.h"
#include "tests/support/scratch_files.h"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

using test_support::readFile;
using test_support::scratchPath;

// orvane-host -i on the far side of a pseudo-terminal.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& historyFile) {
    child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      setenv("ORVANE_HISTORY", historyFile.c_str(), 1);
      setenv("TERM", "vt100", 1);
      execl(ORVANE_TEST_HOST_PATH, ORVANE_TEST_HOST_PATH, "-i", "--driver-dir", ORVANE_TEST_SIM_DIR, nullptr);
      _exit(127);
    }
  }
  ~TerminalSession() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return child_ > 0; }
  // Keys for the prompt: typed once the editor reads (where there is one).
  void type(const std::string& keys) {
    if (platform::terminalEditorBuiltIn()) waitForEditor();
    typeNow(keys);
  }
  // Keys while a statement runs.
  void typeNow(const std::string& keys) { (void)!write(terminal_, keys.data(), keys.size()); }

  // Reads until `text` has appeared since the last match; false after 20 s.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const std::size_t found = seen_.find(text, matched_);
      if (found != std::string::npos) {
        matched_ = found + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
    }
  }

  // Waits until the line editor has the terminal: it shows its prompt just
  // before it takes the terminal out of line mode, and keys that come in
  // between meet the terminal's own line editing (where Ctrl-D is no key).
  void waitForEditor() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    termios modes{};
    while (tcgetattr(terminal_, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
  }

  // The exit code once the host has ended; -1 when it does not within 20 s.
  int exitCode() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      readSome();
    }
    return -1;
  }

  const std::string& seen() const { return seen_; }

 private:
  bool readSome() {
    pollfd wanted{terminal_, POLLIN, 0};
    if (poll(&wanted, 1, 100) <= 0) return true;
    char buffer[4096];
    const ssize_t got = read(terminal_, buffer, sizeof buffer);
    if (got <= 0) {
      std::this_thread::sleep_for(10ms);  // the far side has closed; the exit code is on its way
      return false;
    }
    seen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int terminal_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string seen_;
  std::size_t matched_ = 0;
};

struct Step {
  std::string keys;
  std::string expected;  // what must appear after the keys; "" for nothing
};

struct SessionCase {
  const char* name;
  bool needsEditor;  // editing and completion come from the line editor
  std::vector<Step> steps;
  int exitCode;  // after the steps (the last of which ends the input)
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

std::string ibwrtSummary() {
  return host::PromptHelp::summaryOf(host::methodReference(),
                                     "ibwrt(ud as Integer, wrt as String, cnt as Integer) as Integer");
}

// Each step waits for the prompt after it: keys typed ahead while a
// statement runs meet the terminal in its own line mode, where Ctrl-D is no key.
const SessionCase kSessions[] = {
    // "Prnt 6*7": to the start, two on, insert the missing letter.
    {"EditingMovesAndInserts", true, {{"Prnt 6*7\x01\x06\x06i\r", "42\r\norvane> "}, {"\x04", ""}}, 0},
    {"TabCompletesVariablesAndConstants",
     true,
     {{"Dim voltage As Integer = 3*11\r", "\norvane> "},
      {"Print volt\t*2 + Orvane.T1000\t\r", "83\r\norvane> "},
      {"\x04", ""}},
     0},
    {"TabListsTheCandidates",
     true,
     {{"Print g.ibwr\t\t", "ibwrt  ibwrta  ibwrtf"}, {"\r", "takes 3 arguments"}, {"", "orvane> "}, {"\x04", ""}},
     1},
    {"HelpShowsTheDeclarationAndSummary",
     false,
     {{"help ibwrt\r", "ibwrt(ud as Integer, wrt as String, cnt as Integer) as Integer"},
      {"", ibwrtSummary()},
      {"", "orvane> "},
      {"\x04", ""}},
     0},
    {"CtrlCStopsALoopAndThePromptGoesOn",
     false,
     {{"Dim n As Integer\r", "\norvane> "},
      {"While True\r", "...> "},
      {"n = n + 1\r", "...> "},
      {"Wend\r", ""},
      {"\x03", "interrupted"},
      {"", "orvane> "},
      {"Print n > 0\r", "True\r\norvane> "},
      {"\x04", ""}},
     0},
    {"SecondCtrlCAtAnEmptyPromptLeaves", false, {{"\x03", "Ctrl-C again"}, {"", "orvane> "}, {"\x03", ""}}, 0},
    {"EndOfInputLeavesWithZero", false, {{"Print 2*3\r", "6\r\norvane> "}, {"\x04", ""}}, 0},
};

class PromptOnTerminal : public ::testing::TestWithParam<SessionCase> {};

TEST_P(PromptOnTerminal, Session) {
  const SessionCase& c = GetParam();
  ASSERT_EQ(platform::terminalEditorBuiltIn(), ORVANE_TEST_PROMPT_EDITS == 1);
  ASSERT_FALSE(ibwrtSummary().empty()) << "the method reference has no summary of ibwrt";
  TerminalSession session(scratchPath(std::string(c.name) + ".history"));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("orvane> ")) << session.seen();
  for (const Step& step : c.steps) {
    if (step.keys == "\x03") {
      std::this_thread::sleep_for(200ms);  // the statement runs, or the prompt waits
      session.typeNow(step.keys);
    } else {
      session.type(step.keys);
    }
    if (!step.expected.empty()) {
      ASSERT_TRUE(session.waitFor(step.expected)) << step.expected << "\n" << session.seen();
    }
  }
  EXPECT_EQ(session.exitCode(), c.exitCode) << session.seen();
}

// The cases of this build: without a line editor, those that need one are left out.
std::vector<SessionCase> sessionsOfThisBuild() {
  std::vector<SessionCase> cases;
  for (const SessionCase& c : kSessions)
    if (!c.needsEditor || ORVANE_TEST_PROMPT_EDITS == 1) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Keys, PromptOnTerminal, ::testing::ValuesIn(sessionsOfThisBuild()),
                         [](const auto& info) { return std::string(info.param.name); });

#if ORVANE_TEST_PROMPT_EDITS
TEST(PromptHistory, KeptInItsFileAcrossRuns) {
  const std::string file = scratchPath("across-runs.history");
  std::remove(file.c_str());
  {
    TerminalSession first(file);
    ASSERT_TRUE(first.waitFor("orvane> "));
    first.type("Print 40+2\r");
    ASSERT_TRUE(first.waitFor("42\r\norvane> ")) << first.seen();
    first.type("\x04");
    EXPECT_EQ(first.exitCode(), 0) << first.seen();
  }
  const std::string saved = readFile(file);
  EXPECT_NE(saved.find("40+2"), std::string::npos) << saved;
  TerminalSession second(file);
  ASSERT_TRUE(second.waitFor("orvane> "));
  second.type("\x10\r");  // the previous line, from the first run
  EXPECT_TRUE(second.waitFor("42\r\norvane> ")) << second.seen();
  second.type("\x04");
  EXPECT_EQ(second.exitCode(), 0) << second.seen();
}
#endif

}  // namespace
}  // namespace orvane::testing
