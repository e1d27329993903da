#include "benchtool/prologix_server.h"

#include <charconv>

#include "benchtool/bench_command.h"

namespace orvane::benchtool {
namespace {

// How often a wait looks at the stop flag.
constexpr int kPollMs = 100;

}  // namespace

void PrologixServer::run(const std::atomic<bool>& stop, int connections) {
  int served = 0;
  while (!stop.load() && (connections <= 0 || served < connections)) {
    platform::NetResult result = platform::NetResult::Ok;
    std::unique_ptr<platform::TcpStream> stream = listener_.accept(kPollMs, result);
    if (!stream) continue;
    adapter_.newConnection();
    serveConnection(*stream, stop);
    ++served;
  }
  listener_.close();
}

void PrologixServer::serveConnection(platform::TcpStream& stream, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> buffer(16 * 1024);
  std::vector<std::uint8_t> reply;
  while (!stop.load()) {
    std::size_t got = 0;
    const platform::NetResult result = stream.read(buffer.data(), buffer.size(), kPollMs, got);
    if (result == platform::NetResult::Timeout) continue;
    if (result != platform::NetResult::Ok) return;
    reply.clear();
    adapter_.hostBytes(buffer.data(), got, reply);
    if (!reply.empty() && stream.writeAll(reply.data(), reply.size()) != platform::NetResult::Ok) return;
  }
}

int serveCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const char* const usage =
      "usage: orvane-bench serve BENCH.toml --prologix HOST:PORT [--ar488] [--once] [--connections N]\n";
  std::string benchPath, address;
  AdapterKind kind = AdapterKind::Prologix;
  int connections = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--prologix" && i + 1 < arguments.size() && address.empty()) {
      address = arguments[++i];
    } else if (a == "--ar488") {
      kind = AdapterKind::Ar488;
    } else if (a == "--once") {
      connections = 1;
    } else if (a == "--connections" && i + 1 < arguments.size()) {
      const std::string& n = arguments[++i];
      const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), connections);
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
  if (benchPath.empty() || address.empty()) {
    err << "orvane-bench: serve needs a bench file and --prologix HOST:PORT\n" << usage;
    return kUsageError;
  }
  if (!platform::splitHostPort(address, host, port)) {
    err << "orvane-bench: '" << address << "' is not HOST:PORT (a port 0..65535)\n" << usage;
    return kUsageError;
  }
  std::vector<sim::BenchError> errors;
  sim::Bench bench = sim::loadBenchFile(benchPath, &errors);
  for (const sim::BenchError& e : errors) err << sim::benchErrorText(e) << "\n";
  if (!errors.empty()) return kFaulty;

  PrologixServer server(std::move(bench), kind);
  std::string problem;
  if (!server.listen(host, port, problem)) {
    err << "orvane-bench: cannot listen on " << address << ": " << problem << "\n";
    return kFaulty;
  }
  static std::atomic<bool> stop{false};
  platform::stopOnTerminationRequest(&stop);
  out << "orvane-bench: " << benchPath << " served as "
      << (kind == AdapterKind::Ar488 ? "an AR488" : "a Prologix GPIB-ETHERNET") << " adapter on "
      << (host.empty() ? "127.0.0.1" : host) << ":" << server.port() << std::endl;
  server.run(stop, connections);
  return kDone;
}

}  // namespace orvane::benchtool
