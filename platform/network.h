// TCP on loopback or any address, for the adapter emulator and the links that
// talk to adapters: a listener, a connected stream, a client connect. Every
// call returns a result, never throws; every wait is bounded by its caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::platform {

enum class NetResult {
  Ok,
  Timeout,  // nothing came (or could be sent) in the time given
  Closed,   // the peer closed the connection
  Failed,   // the system refused; the text says why
};

// Bytes both ways with a peer: a TCP connection or a terminal.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `capacity` bytes into `into`; `got` says how many. Waits at most
  // `timeoutMs` (0: only what has come) for the first byte.
  virtual NetResult read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) = 0;
  // Every byte, or the reason it could not.
  virtual NetResult writeAll(const std::uint8_t* bytes, std::size_t count) = 0;
};

// A connected TCP stream. Closing is idempotent; the destructor closes.
class TcpStream final : public ByteStream {
 public:
  TcpStream() = default;
  explicit TcpStream(std::intptr_t handle) : handle_(handle) {}
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  bool open() const { return handle_ != kNone; }
  NetResult read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) override;
  NetResult writeAll(const std::uint8_t* bytes, std::size_t count) override;
  void close();
  // The system's reason for the last Failed, or "".
  const std::string& problem() const { return problem_; }

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
  std::string problem_;
};

// A listening TCP socket.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on `host` ("" for 127.0.0.1) and `port` (0: a free one, which
  // port() then tells). False with the reason in `problem` when it cannot.
  bool listen(const std::string& host, int port, std::string& problem);
  int port() const { return port_; }
  // The next connection, waiting at most `timeoutMs`; null on timeout or failure.
  std::unique_ptr<TcpStream> accept(int timeoutMs, NetResult& result);
  void close();

 private:
  std::intptr_t handle_ = TcpStream::kNone;
  int port_ = 0;
};

// The adapter end of a pseudo-terminal in raw mode (no echo, no line
// editing, every byte as it is), for programs that talk to a serial port.
// Linux only: elsewhere opening fails with the reason.
class PseudoTerminal final : public ByteStream {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal() override;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // False with the reason in `problem`; else path() is the terminal a program opens.
  bool open(std::string& problem);
  const std::string& path() const { return path_; }
  NetResult read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) override;
  NetResult writeAll(const std::uint8_t* bytes, std::size_t count) override;

 private:
  int master_ = -1;
  int peer_ = -1;  // held open, so the terminal stays when a program closes its end
  std::string path_;
};

// Connects to `host`:`port` within `timeoutMs`; null with the reason in `problem`.
std::unique_ptr<TcpStream> connectTcp(const std::string& host, int port, int timeoutMs, std::string& problem);

// "HOST:PORT", ":PORT" or "PORT" (host "" then) into its parts; false when
// the text is not one, or the port is not 0..65535.
bool splitHostPort(const std::string& text, std::string& host, int& port);

// From now on SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and a console close on
// Windows) raise `flag` instead of ending the process.
void stopOnTerminationRequest(std::atomic<bool>* flag);

}  // namespace orvane::platform
