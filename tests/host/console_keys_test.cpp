// The keys of the Windows console as the prompt's line editor takes them
// (win32 build only: the console's virtual key codes).
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/terminal.h"

namespace orvane::testing {
namespace {

using Kind = platform::Key::Kind;

// One key event and what it should become. The name ends up in the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct ConsoleKeyCase {
  const char* name;
  unsigned virtualKey;
  // The character that comes with the key, or 0 where the key gives none.
  char character;
  bool control;
  Kind kind;
};

class ConsoleKeys : public ::testing::TestWithParam<ConsoleKeyCase> {};

TEST_P(ConsoleKeys, MapToWhatTheyDo) {
  const ConsoleKeyCase& c = GetParam();
  const platform::Key key = platform::keyOfConsoleEvent(c.virtualKey, c.character, c.control);
  // The kinds are compared as numbers so that a failure prints readable values.
  EXPECT_EQ(static_cast<int>(key.kind), static_cast<int>(c.kind));
  // For other kinds the character is only input, and what the key then carries is left open.
  if (c.kind == Kind::Character) { EXPECT_EQ(key.character, c.character); }
}

// The character, not the key code, decides what is typed: key 'A' gives 'a' here. With Ctrl held a
// letter arrives as its low five bits, so 'C' (&h43) comes as &h03. A control character without a
// meaning of its own, such as Ctrl+G, must be ignored and not typed into the line.
const ConsoleKeyCase kConsoleKeys[] = {
    {"Letter", 'A', 'a', false, Kind::Character},
    {"Quote", VK_OEM_7, '"', false, Kind::Character},
    {"Enter", VK_RETURN, '\r', false, Kind::Enter},
    {"Backspace", VK_BACK, '\b', false, Kind::Backspace},
    {"Delete", VK_DELETE, 0, false, Kind::Delete},
    {"Left", VK_LEFT, 0, false, Kind::Left},
    {"Right", VK_RIGHT, 0, false, Kind::Right},
    {"Up", VK_UP, 0, false, Kind::Up},
    {"Down", VK_DOWN, 0, false, Kind::Down},
    {"Home", VK_HOME, 0, false, Kind::Home},
    {"End", VK_END, 0, false, Kind::End},
    {"Tab", VK_TAB, '\t', false, Kind::Tab},
    {"CtrlC", 'C', '\x03', true, Kind::Interrupt},
    {"CtrlU", 'U', '\x15', true, Kind::ClearToStart},
    {"CtrlK", 'K', '\x0b', true, Kind::ClearToEnd},
    {"CtrlL", 'L', '\x0c', true, Kind::ClearScreen},
    {"CtrlD", 'D', '\x04', true, Kind::EndOfInput},
    {"CtrlZ", 'Z', '\x1a', true, Kind::EndOfInput},
    {"CtrlA", 'A', '\x01', true, Kind::Home},
    {"CtrlE", 'E', '\x05', true, Kind::End},
    {"ShiftAlone", VK_SHIFT, 0, false, Kind::Ignored},
    {"CtrlAlone", VK_CONTROL, 0, true, Kind::Ignored},
    {"OtherControlCharacter", 'G', '\x07', true, Kind::Ignored},
};

INSTANTIATE_TEST_SUITE_P(Console, ConsoleKeys, ::testing::ValuesIn(kConsoleKeys),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
