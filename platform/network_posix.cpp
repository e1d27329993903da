/*
 * Carries bytes over IPv4 TCP sockets and a raw pseudo-terminal, and turns stop signals into a
 * flag. Listening and connecting resolve the host, then make a descriptor that a listener or
 * stream owns. Reads and accepts first wait in poll for the caller's time; a signal that cuts the
 * wait short comes back as a timeout, so a calling loop can look at its flag.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network.h"

namespace orvane::platform {
namespace {

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

std::string systemReason() { return std::strerror(errno); }

// Waits for `events` on `fd` up to `timeoutMs`: 1 ready, 0 timeout, -1 failure.
int waitFor(int fd, short events, int timeoutMs) {
  pollfd one{fd, events, 0};
  for (;;) {
    // poll takes a negative time as forever, so -1 becomes 0 and the call returns at once.
    const int ready = ::poll(&one, 1, timeoutMs < 0 ? 0 : timeoutMs);
    // Ready also covers an error or a hang-up, which poll reports unasked; the read or write that
    // follows then tells which.
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
    return 0;  // a signal: the caller looks at its stop flag and comes back
  }
}

bool resolve(const std::string& host, int port, sockaddr_in& address, std::string& problem) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const std::string name = host.empty() ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, name.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    problem = "cannot resolve " + name + ": " + gai_strerror(status);
    return false;
  }
  // The hints ask for IPv4 alone, so the cast holds; the first result is taken, and copied before
  // the list is freed.
  address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Small writes go out at once instead of waiting to be joined with later ones.
void noDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::atomic<bool>* stopFlag = nullptr;
extern "C" void onStopSignal(int) {
  if (stopFlag != nullptr) stopFlag->store(true);
}

}  // namespace

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  if (handle_ != kNone) ::close(fdOf(handle_));
  // Forgetting the handle keeps a second close from hitting a descriptor number the system has
  // since given to something else.
  handle_ = kNone;
}

NetResult TcpStream::read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) {
  got = 0;
  // recv answers 0 for an empty buffer just as for a closed peer, so a zero capacity is settled
  // here as Ok with nothing got.
  if (handle_ == kNone || into == nullptr || capacity == 0) return handle_ == kNone ? NetResult::Closed : NetResult::Ok;
  const int ready = waitFor(fdOf(handle_), POLLIN, timeoutMs);
  if (ready == 0) return NetResult::Timeout;
  if (ready < 0) {
    problem_ = systemReason();
    return NetResult::Failed;
  }
  const ssize_t n = ::recv(fdOf(handle_), into, capacity, 0);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return NetResult::Ok;
  }
  if (n == 0) return NetResult::Closed;
  if (errno == EINTR || errno == EAGAIN) return NetResult::Timeout;
  problem_ = systemReason();
  return errno == ECONNRESET ? NetResult::Closed : NetResult::Failed;
}

NetResult TcpStream::writeAll(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ == kNone) return NetResult::Closed;
  while (count > 0) {
    // Without MSG_NOSIGNAL a write to a closed connection raises SIGPIPE, which by default ends
    // the process; with it the call fails with EPIPE instead.
    const ssize_t n = ::send(fdOf(handle_), bytes, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem_ = systemReason();
      return errno == EPIPE || errno == ECONNRESET ? NetResult::Closed : NetResult::Failed;
    }
    // send may take only part: of 10 bytes with 4 taken, the next round starts 4 further on with 6
    // left.
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return NetResult::Ok;
}

TcpListener::~TcpListener() { close(); }

void TcpListener::close() {
  if (handle_ != TcpStream::kNone) ::close(fdOf(handle_));
  handle_ = TcpStream::kNone;
}

bool TcpListener::listen(const std::string& host, int port, std::string& problem) {
  close();
  sockaddr_in address{};
  if (port < 0 || port > 65535) {
    problem = "port " + std::to_string(port) + " is not 0..65535";
    return false;
  }
  if (!resolve(host, port, address, problem)) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = systemReason();
    return false;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof address;
  // getsockname overwrites address with what was really bound, so for port 0 it yields the number
  // the system picked.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    problem = systemReason();
    ::close(fd);
    return false;
  }
  handle_ = fd;
  port_ = ntohs(address.sin_port);
  return true;
}

std::unique_ptr<TcpStream> TcpListener::accept(int timeoutMs, NetResult& result) {
  result = NetResult::Failed;
  if (handle_ == TcpStream::kNone) return nullptr;
  const int ready = waitFor(fdOf(handle_), POLLIN, timeoutMs);
  if (ready <= 0) {
    result = ready == 0 ? NetResult::Timeout : NetResult::Failed;
    return nullptr;
  }
  const int fd = ::accept4(fdOf(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // A peer that gave up between the wait and the accept counts as nobody having come, so the
    // caller can wait again.
    result = errno == EINTR || errno == EAGAIN || errno == ECONNABORTED ? NetResult::Timeout : NetResult::Failed;
    return nullptr;
  }
  noDelay(fd);
  result = NetResult::Ok;
  return std::make_unique<TcpStream>(fd);
}

std::unique_ptr<TcpStream> connectTcp(const std::string& host, int port, int timeoutMs, std::string& problem) {
  sockaddr_in address{};
  if (port <= 0 || port > 65535) {
    problem = "port " + std::to_string(port) + " is not 1..65535";
    return nullptr;
  }
  if (!resolve(host, port, address, problem)) return nullptr;
  // Non-blocking, so connect returns at once and the wait below, not the system's own long limit,
  // decides how long it takes.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = systemReason();
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      problem = systemReason();
      ::close(fd);
      return nullptr;
    }
    int error = 0;
    socklen_t length = sizeof error;
    const int ready = waitFor(fd, POLLOUT, timeoutMs);
    // Writable means the attempt has ended, not that it worked: a refused connection gives ready 1
    // and ECONNREFUSED in SO_ERROR.
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      problem = ready == 0 ? "no connection within " + std::to_string(timeoutMs) + " ms"
                           : std::string(std::strerror(error != 0 ? error : errno));
      ::close(fd);
      return nullptr;
    }
  }
  // Back to blocking, because TcpStream::writeAll takes EAGAIN from a full send buffer for a
  // failure.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  noDelay(fd);
  return std::make_unique<TcpStream>(fd);
}

PseudoTerminal::~PseudoTerminal() {
  if (peer_ >= 0) ::close(peer_);
  if (master_ >= 0) ::close(master_);
}

bool PseudoTerminal::open(std::string& problem) {
  if (master_ >= 0) return true;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The peer can be opened only after grantpt and unlockpt; a failed step leaves name null, which
  // skips the open below.
  const char* name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int peer = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios settings{};
  if (peer < 0 || tcgetattr(peer, &settings) != 0) {
    problem = systemReason();
    if (peer >= 0) ::close(peer);
    if (master >= 0) ::close(master);
    return false;
  }
  cfmakeraw(&settings);
  tcsetattr(peer, TCSANOW, &settings);
  // A write that nobody reads must not hold the adapter: see writeAll.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  peer_ = peer;
  // ptsname returns a shared static buffer, so the name is copied.
  path_ = name;
  return true;
}

NetResult PseudoTerminal::read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) {
  got = 0;
  if (master_ < 0) return NetResult::Closed;
  if (into == nullptr || capacity == 0) return NetResult::Ok;
  const int ready = waitFor(master_, POLLIN, timeoutMs);
  if (ready <= 0) return ready == 0 ? NetResult::Timeout : NetResult::Failed;
  const ssize_t n = ::read(master_, into, capacity);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return NetResult::Ok;
  }
  // Linux answers EIO on the master when nobody holds the terminal open; peer_ prevents that
  // between two programs.
  return n < 0 && (errno == EINTR || errno == EAGAIN) ? NetResult::Timeout : NetResult::Failed;
}

// Timeout can follow a partial write, and the caller is not told how much went. The one-second
// wait starts anew each time the buffer is full.
NetResult PseudoTerminal::writeAll(const std::uint8_t* bytes, std::size_t count) {
  if (master_ < 0) return NetResult::Closed;
  while (count > 0) {
    const ssize_t n = ::write(master_, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The program on the other end reads nothing for a second: the rest
      // is lost, as on a serial line nobody listens to.
      if (errno == EAGAIN && waitFor(master_, POLLOUT, 1000) == 1) continue;
      if (errno == EAGAIN) return NetResult::Timeout;
      return NetResult::Failed;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return NetResult::Ok;
}

void stopOnTerminationRequest(std::atomic<bool>* flag) {
  // Set before the handlers are installed, so the first signal already finds it. The flag must
  // outlive them, as nothing here removes them.
  stopFlag = flag;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait returns and the loop sees the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace orvane::platform
