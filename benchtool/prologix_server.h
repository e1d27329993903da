// orvane-bench serve: a bench as a Prologix GPIB-ETHERNET adapter (or an
// AR488) on a TCP port, or on a pseudo-terminal as a GPIB-USB adapter's
// serial port is. One host connection at a time, as on the adapter: the
// next one is taken when the last one closes.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "benchtool/prologix_adapter.h"
#include "platform/network.h"

namespace orvane::benchtool {

class PrologixServer {
 public:
  PrologixServer(sim::Bench bench, AdapterKind kind) : adapter_(std::move(bench), kind) {}
  // False with the reason when the address cannot be had.
  bool listen(const std::string& host, int port, std::string& problem) { return listener_.listen(host, port, problem); }
  int port() const { return listener_.port(); }
  // Serves connections until `stop` is raised or `connections` (0: any
  // number) have ended.
  void run(const std::atomic<bool>& stop, int connections);
  // Serves a program on the other end of `terminal` until `stop` is raised.
  void runTerminal(platform::PseudoTerminal& terminal, const std::atomic<bool>& stop);

 private:
  // False when the stream has ended.
  bool serveStream(platform::ByteStream& stream, const std::atomic<bool>& stop);

  PrologixAdapter adapter_;
  platform::TcpListener listener_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(16 * 1024);
  std::vector<std::uint8_t> reply_;
};

// `orvane-bench serve BENCH.toml (--prologix HOST:PORT | --prologix-pty)
// [--ar488] [--once] [--connections N]`: `arguments` from "serve" on.
int serveCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::benchtool
