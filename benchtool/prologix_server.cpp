/*
 * Moves bytes between a host and one simulated adapter, and turns the serve command line into such
 * a server. serveCommand checks the arguments, loads the bench, opens a TCP listener or a
 * pseudo-terminal, and then stays in run or runTerminal until the stop flag is raised or the
 * connection count is reached. Both loops lean on serveStream, which makes one short read and
 * feeds it to the adapter line by line. The adapter and both buffers outlive a connection, so
 * streams are served one after another.
 */
#include "benchtool/prologix_server.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "benchtool/bench_command.h"

namespace orvane::benchtool {
namespace {

// How often a wait looks at the stop flag.
constexpr int kPollMs = 100;

}  // namespace

void PrologixServer::run(const std::atomic<bool>& stop, int connections) {
  adapter_.stopReadsOn(&stop);
  int served = 0;
  while (!stop.load() && (connections <= 0 || served < connections)) {
    platform::NetResult result = platform::NetResult::Ok;
    std::unique_ptr<platform::TcpStream> stream = listener_.accept(kPollMs, result);
    // No host within the poll time: going round again tests the stop flag at least once per wait.
    if (!stream) continue;
    adapter_.newConnection();
    while (serveStream(*stream, stop)) {}
    ++served;
  }
  listener_.close();
}

void PrologixServer::runTerminal(platform::PseudoTerminal& terminal, const std::atomic<bool>& stop) {
  adapter_.stopReadsOn(&stop);
  // A terminal has no connections: what a program leaves unfinished stays for the next.
  while (!stop.load())
    if (!serveStream(terminal, stop)) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

// Makes one read of at most the buffer's size; true asks the caller to call again, and a quiet
// host (Timeout) counts as true.
bool PrologixServer::serveStream(platform::ByteStream& stream, const std::atomic<bool>& stop) {
  std::size_t got = 0;
  const platform::NetResult result = stream.read(buffer_.data(), buffer_.size(), kPollMs, got);
  if (stop.load()) return false;
  if (result == platform::NetResult::Timeout) return true;
  if (result != platform::NetResult::Ok) return false;
  // Each line's answer goes out before the next line is done, as the adapter sends it.
  for (std::size_t taken = 0; taken < got && !stop.load();) {
    reply_.clear();
    // hostBytes stops after the first line, so "++addr 5\n*IDN?\n" takes two passes, of 9 and 6
    // bytes. An unfinished tail is taken too and waits in the adapter for the next read.
    taken += adapter_.hostBytes(buffer_.data() + taken, got - taken, reply_);
    if (reply_.empty()) continue;
    const platform::NetResult sent = stream.writeAll(reply_.data(), reply_.size());
    // A host slow to take its reply keeps its connection; other failures end it.
    if (sent != platform::NetResult::Ok && sent != platform::NetResult::Timeout) return false;
  }
  return true;
}

int serveCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const char* const usage =
      "usage: orvane-bench serve BENCH.toml --prologix HOST:PORT [--ar488] [--once] [--connections N]\n"
      "       orvane-bench serve BENCH.toml --prologix-pty [--ar488]   (Linux)\n";
  std::string benchPath, address;
  bool terminal = false;
  AdapterKind kind = AdapterKind::Prologix;
  int connections = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // A second --prologix, or one without a value, fails this test and falls through to the
    // refusal at the end.
    if (a == "--prologix" && i + 1 < arguments.size() && address.empty()) {
      address = arguments[++i];
    } else if (a == "--prologix-pty") {
      terminal = true;
    } else if (a == "--ar488") {
      kind = AdapterKind::Ar488;
    } else if (a == "--once") {
      connections = 1;
    } else if (a == "--connections" && i + 1 < arguments.size()) {
      const std::string& n = arguments[++i];
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), connections);
      // The whole word must be a number, so "3x" is refused, and so is 0, which run would take as
      // no limit.
      if (error != std::errc() || end != n.data() + n.size() || connections < 1) {
        err << "orvane-bench: --connections needs a number from 1 on\n" << usage;
        return kUsageError;
      }
    } else if (benchPath.empty() && !(a.size() > 1 && a[0] == '-')) {
      benchPath = a;
    } else {
      err << "orvane-bench: serve does not take '" << a << "'\n" << usage;
      return kUsageError;
    }
  }
  std::string host;
  int port = 0;
  // The two sides are equal when both ways of serving are given (false == false) or neither is
  // (true == true); exactly one passes.
  if (benchPath.empty() || address.empty() == !terminal) {
    err << "orvane-bench: serve needs a bench file and one of --prologix HOST:PORT and --prologix-pty\n" << usage;
    return kUsageError;
  }
  // This refuses --once as well, since it sets the count to 1.
  if (terminal && connections != 0) {
    err << "orvane-bench: a pseudo-terminal has no connections to count\n" << usage;
    return kUsageError;
  }
  if (!terminal && !platform::splitHostPort(address, host, port)) {
    err << "orvane-bench: '" << address << "' is not HOST:PORT (a port 0..65535)\n" << usage;
    return kUsageError;
  }
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBenchFile(benchPath, &errors);
  for (const sim::BenchError& e : errors) err << sim::benchErrorText(e) << "\n";
  if (!errors.empty()) return kFaulty;

  PrologixServer server(std::move(bench), kind);
  const char* const adapter = kind == AdapterKind::Ar488 ? "an AR488" : "a Prologix GPIB-ETHERNET";
  // Static, so that the address handed to stopOnTerminationRequest stays valid after this function
  // returns.
  static std::atomic<bool> stop{false};
  std::string problem;
  if (terminal) {
    platform::PseudoTerminal pty;
    if (!pty.open(problem)) {
      err << "orvane-bench: cannot open a pseudo-terminal: " << problem << "\n";
      return kFaulty;
    }
    platform::stopOnTerminationRequest(&stop);
    out << "orvane-bench: " << benchPath << " served as " << adapter << " adapter on " << pty.path() << std::endl;
    server.runTerminal(pty, stop);
    return kDone;
  }
  if (!server.listen(host, port, problem)) {
    err << "orvane-bench: cannot listen on " << address << ": " << problem << "\n";
    return kFaulty;
  }
  platform::stopOnTerminationRequest(&stop);
  // The port comes from the listener because the one asked for may be 0; endl flushes, so a
  // program waiting for this line sees it before serving begins.
  out << "orvane-bench: " << benchPath << " served as " << adapter << " adapter on "
      << (host.empty() ? "127.0.0.1" : host) << ":" << server.port() << std::endl;
  server.run(stop, connections);
  return kDone;
}

}  // namespace orvane::benchtool
