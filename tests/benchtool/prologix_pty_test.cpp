// The emulator on a pseudo-terminal, as a program meets a GPIB-USB
// adapter's serial port: open the path, write lines, read the answers.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "benchtool/prologix_server.h"

namespace orvane::benchtool {
namespace {

class TerminalEmulator : public testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(terminal_.open(problem)) << problem;
    thread_ = std::thread([this] { server_.runTerminal(terminal_, stop_); });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // A program's end of the terminal.
  int openPort() {
    const int fd = ::open(terminal_.path().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << terminal_.path();
    return fd;
  }
  static void send(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // `count` bytes, or what came within 5 s.
  static std::string receive(int fd, std::size_t count) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd one{fd, POLLIN, 0};
      if (::poll(&one, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  platform::PseudoTerminal terminal_;
  PrologixServer server_{sim::defaultBench(), AdapterKind::Prologix};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(TerminalEmulator, AnswersOverTheTerminalWithEveryByteUnchanged) {
  ASSERT_FALSE(terminal_.path().empty());
  const int port = openPort();
  ASSERT_GE(port, 0);
  send(port, "++ver\r\n++auto 1\r\n++addr 7\r\nCURV?\r\n");
  const std::string version = "Prologix GPIB-ETHERNET Controller version 01.06.06.00\r\n";
  EXPECT_EQ(receive(port, version.size()), version);
  // The default scope's waveform: NUL, LF, CR and bytes above 127 pass the terminal as they are.
  const std::string block("#212\x00\x0A\x0D\x80\xFF\x7F\x3B\x23\x00\x0A\x41\xC8\n", 17);
  EXPECT_EQ(receive(port, block.size()), block);
  ::close(port);
}

TEST_F(TerminalEmulator, AProgramThatClosesAndOpensAgainFindsItServing) {
  int port = openPort();
  ASSERT_GE(port, 0);
  send(port, "++addr 5\n");
  ::close(port);
  port = openPort();
  ASSERT_GE(port, 0);
  send(port, "++addr\n");
  EXPECT_EQ(receive(port, 3), "5\r\n");
  ::close(port);
}

}  // namespace
}  // namespace orvane::benchtool
