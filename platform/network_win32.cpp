/*
 * Offers the same TCP calls over Winsock, with select for the bounded waits and a console handler
 * for stop requests. Listening and connecting start Winsock and then resolve the host, in that
 * order, since name lookup needs Winsock running. Sockets travel in an intptr_t, where
 * INVALID_SOCKET becomes the same -1 that marks a closed handle. Pseudo-terminals are refused
 * here, and their reads and writes answer Closed.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/network.h"
#include "platform/system_message_win32.h"

namespace orvane::platform {
namespace {

SOCKET socketOf(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

std::string socketReason() { return systemMessage(static_cast<unsigned long>(WSAGetLastError())); }

// Winsock is started once, on the first use of a socket, and left running.
bool winsockStarted(std::string& problem) {
  // A static local is initialised once even if threads race for it, and a failed start is
  // remembered too: later calls report it again without retrying.
  static const int status = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before Winsock
  // runs.
  if (status != 0) problem = "Winsock did not start: " + systemMessage(static_cast<unsigned long>(status));
  return status == 0;
}

// Waits until `s` can be read (or written): 1 ready, 0 timeout, -1 failure.
int waitFor(SOCKET s, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  const int ms = timeoutMs < 0 ? 0 : timeoutMs;
  // 1500 ms becomes 1 s and 500000 us.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. A failed connect shows up in the third set, not as
  // writable, so that set is watched only when waiting to write.
  const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, write ? &failed : nullptr, &limit);
  if (ready == SOCKET_ERROR) return -1;
  if (write && FD_ISSET(s, &failed)) return -1;
  return ready > 0 ? 1 : 0;
}

bool resolve(const std::string& host, int port, sockaddr_in& address, std::string& problem) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  const std::string name = host.empty() ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, name.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    // Winsock's getaddrinfo also leaves its error for WSAGetLastError, which socketReason reads.
    problem = "cannot resolve " + name + ": " + socketReason();
    return false;
  }
  address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

void noDelay(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

bool connectionLost(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN; }

std::atomic<bool>* stopFlag = nullptr;
// The system calls this on a thread of its own, hence the atomic flag. TRUE ends the search for a
// handler; FALSE passes the event to the next one, in the end the default that ends the process.
BOOL WINAPI onControl(DWORD kind) {
  if (stopFlag == nullptr) return FALSE;
  if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT) {
    stopFlag->store(true);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  if (handle_ != kNone) closesocket(socketOf(handle_));
  handle_ = kNone;
}

NetResult TcpStream::read(std::uint8_t* into, std::size_t capacity, int timeoutMs, std::size_t& got) {
  got = 0;
  if (handle_ == kNone || into == nullptr || capacity == 0) return handle_ == kNone ? NetResult::Closed : NetResult::Ok;
  const int ready = waitFor(socketOf(handle_), false, timeoutMs);
  if (ready == 0) return NetResult::Timeout;
  if (ready < 0) {
    problem_ = socketReason();
    return NetResult::Failed;
  }
  // recv takes an int length, and a larger capacity might not survive the cast; 0x10000000 is 256
  // MiB, and a shorter read is allowed anyway.
  const int chunk = capacity > 0x10000000 ? 0x10000000 : static_cast<int>(capacity);
  const int n = recv(socketOf(handle_), reinterpret_cast<char*>(into), chunk, 0);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return NetResult::Ok;
  }
  if (n == 0) return NetResult::Closed;
  // Read before socketReason, whose message lookup may replace the thread's last error.
  const int error = WSAGetLastError();
  problem_ = socketReason();
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) return NetResult::Timeout;
  return connectionLost(error) ? NetResult::Closed : NetResult::Failed;
}

NetResult TcpStream::writeAll(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ == kNone) return NetResult::Closed;
  while (count > 0) {
    // The same int limit, but here the loop sends the rest: 0x18000000 bytes take at least two
    // rounds, 0x10000000 and then 0x08000000.
    const int chunk = count > 0x10000000 ? 0x10000000 : static_cast<int>(count);
    const int n = send(socketOf(handle_), reinterpret_cast<const char*>(bytes), chunk, 0);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEINTR) continue;
      problem_ = socketReason();
      return connectionLost(error) ? NetResult::Closed : NetResult::Failed;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return NetResult::Ok;
}

TcpListener::~TcpListener() { close(); }

void TcpListener::close() {
  if (handle_ != TcpStream::kNone) closesocket(socketOf(handle_));
  handle_ = TcpStream::kNone;
}

bool TcpListener::listen(const std::string& host, int port, std::string& problem) {
  // The old socket goes first, so its port can be bound again; a failure below leaves the listener
  // closed.
  close();
  if (port < 0 || port > 65535) {
    problem = "port " + std::to_string(port) + " is not 0..65535";
    return false;
  }
  sockaddr_in address{};
  if (!winsockStarted(problem) || !resolve(host, port, address, problem)) return false;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    problem = socketReason();
    return false;
  }
  // Windows lets a second listener take a port in use with SO_REUSEADDR; this one says no.
  const BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  int length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The reason is taken before closesocket, which may replace it.
    problem = socketReason();
    closesocket(s);
    return false;
  }
  handle_ = static_cast<std::intptr_t>(s);
  port_ = ntohs(address.sin_port);
  return true;
}

std::unique_ptr<TcpStream> TcpListener::accept(int timeoutMs, NetResult& result) {
  result = NetResult::Failed;
  if (handle_ == TcpStream::kNone) return nullptr;
  const int ready = waitFor(socketOf(handle_), false, timeoutMs);
  if (ready <= 0) {
    result = ready == 0 ? NetResult::Timeout : NetResult::Failed;
    return nullptr;
  }
  const SOCKET s = ::accept(socketOf(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    // The peer reset the connection before it was taken: the listener itself has not failed, so
    // the caller may just wait again.
    result = WSAGetLastError() == WSAECONNRESET ? NetResult::Timeout : NetResult::Failed;
    return nullptr;
  }
  noDelay(s);
  result = NetResult::Ok;
  return std::make_unique<TcpStream>(static_cast<std::intptr_t>(s));
}

std::unique_ptr<TcpStream> connectTcp(const std::string& host, int port, int timeoutMs, std::string& problem) {
  if (port <= 0 || port > 65535) {
    problem = "port " + std::to_string(port) + " is not 1..65535";
    return nullptr;
  }
  sockaddr_in address{};
  if (!winsockStarted(problem) || !resolve(host, port, address, problem)) return nullptr;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    problem = socketReason();
    return nullptr;
  }
  u_long nonBlocking = 1;
  // Blocking mode would hold connect for the system's own limit; this way it answers
  // WSAEWOULDBLOCK and waitFor applies timeoutMs.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      problem = socketReason();
      closesocket(s);
      return nullptr;
    }
    const int ready = waitFor(s, true, timeoutMs);
    int error = 0;
    int length = sizeof error;
    // Asked for even when the wait returned -1, since a refused connection is reported that way
    // and SO_ERROR holds the reason.
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (ready <= 0 || error != 0) {
      problem = ready == 0 ? "no connection within " + std::to_string(timeoutMs) + " ms"
                           : systemMessage(static_cast<unsigned long>(error != 0 ? error : WSAGetLastError()));
      closesocket(s);
      return nullptr;
    }
  }
  // writeAll takes WSAEWOULDBLOCK for a failure, so the stream must be handed over in blocking
  // mode.
  nonBlocking = 0;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  noDelay(s);
  return std::make_unique<TcpStream>(static_cast<std::intptr_t>(s));
}

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::open(std::string& problem) {
  problem = "pseudo-terminals are a Linux feature";
  return false;
}

NetResult PseudoTerminal::read(std::uint8_t*, std::size_t, int, std::size_t& got) {
  got = 0;
  return NetResult::Closed;
}

NetResult PseudoTerminal::writeAll(const std::uint8_t*, std::size_t) { return NetResult::Closed; }

void stopOnTerminationRequest(std::atomic<bool>* flag) {
  // Set first: the handler passes every event on while the flag is null. The flag must outlive the
  // handler, which is not removed here.
  stopFlag = flag;
  SetConsoleCtrlHandler(&onControl, TRUE);
}

}  // namespace orvane::platform
