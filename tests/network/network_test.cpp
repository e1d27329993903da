// The platform's TCP on loopback: a free port, a stream both ways, the ends
// a caller must tell apart (timeout, closed, refused), and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/network.h"

namespace orvane::platform {
namespace {

// The tests here use real loopback sockets from a single thread. connectPair builds a connected
// client and server on a port the system picks, and the stream tests then write, read or close at
// one end and check what the other end reports. The listener and connect tests do without a pair
// and check the result code or the reason text left by a failure. The last part needs no socket:
// it runs splitHostPort over a table of texts.
struct Pair {
  TcpListener listener;
  std::unique_ptr<TcpStream> client, server;
};

// An ASSERT that fails here only returns from this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to keep a test from going on with a null stream.
void connectPair(Pair& pair) {
  std::string problem;
  ASSERT_TRUE(pair.listener.listen("", 0, problem)) << problem;
  ASSERT_GT(pair.listener.port(), 0);
  // This can succeed before accept is called because the system completes the handshake for a
  // listening socket, so no second thread is needed.
  pair.client = connectTcp("127.0.0.1", pair.listener.port(), 5000, problem);
  ASSERT_TRUE(pair.client) << problem;
  NetResult result = NetResult::Failed;
  pair.server = pair.listener.accept(5000, result);
  ASSERT_TRUE(pair.server);
  EXPECT_EQ(result, NetResult::Ok);
}

// Reads until `count` bytes have come, or the peer stops sending.
std::vector<std::uint8_t> readCount(TcpStream& stream, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t have = 0;
  while (have < count) {
    std::size_t got = 0;
    // The 5 seconds are allowed to each read, not to the whole count.
    if (stream.read(bytes.data() + have, count - have, 5000, got) != NetResult::Ok) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

TEST(Tcp, EveryByteGoesBothWaysUnchanged) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  std::vector<std::uint8_t> bytes(300 * 1024);
  // The i / 256 term shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1
  // (1793 modulo 256), so a lost or swapped block shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  ASSERT_EQ(pair.client->writeAll(bytes.data(), bytes.size()), NetResult::Ok);
  EXPECT_EQ(readCount(*pair.server, bytes.size()), bytes);
  // Values that a layer meant for text might drop or translate: NUL, LF, CR, ESC, '+' and 0xFF.
  const std::uint8_t back[] = {0, 10, 13, 27, 43, 255};
  ASSERT_EQ(pair.server->writeAll(back, sizeof back), NetResult::Ok);
  EXPECT_EQ(readCount(*pair.client, sizeof back), std::vector<std::uint8_t>(back, back + sizeof back));
}

TEST(Tcp, AReadWithNothingComingTimesOutAndTheStreamStillWorks) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  std::uint8_t byte = 0;
  // Starts at 1 so that the 0 expected below must have been written by the read.
  std::size_t got = 1;
  EXPECT_EQ(pair.server->read(&byte, 1, 50, got), NetResult::Timeout);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(pair.server->read(&byte, 1, 0, got), NetResult::Timeout);
  const std::uint8_t one = 'x';
  ASSERT_EQ(pair.client->writeAll(&one, 1), NetResult::Ok);
  EXPECT_EQ(readCount(*pair.server, 1), std::vector<std::uint8_t>{'x'});
}

TEST(Tcp, APeerThatClosesIsSeenAsClosedOnBothCalls) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair(pair));
  pair.client->close();
  pair.client->close();  // twice is harmless
  EXPECT_FALSE(pair.client->open());
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(pair.server->read(&byte, 1, 5000, got), NetResult::Closed);
  EXPECT_EQ(pair.client->read(&byte, 1, 0, got), NetResult::Closed);
  EXPECT_EQ(pair.client->writeAll(&byte, 1), NetResult::Closed);
}

TEST(Tcp, AcceptWithNobodyComingTimesOut) {
  TcpListener listener;
  std::string problem;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, problem)) << problem;
  NetResult result = NetResult::Ok;
  EXPECT_FALSE(listener.accept(50, result));
  EXPECT_EQ(result, NetResult::Timeout);
}

TEST(Tcp, ConnectingWhereNobodyListensFailsWithAReason) {
  int port = 0;
  {
    // The inner scope ends the listener's life, which leaves a port number that was free a moment
    // ago and that nobody listens on.
    TcpListener listener;
    std::string problem;
    ASSERT_TRUE(listener.listen("", 0, problem)) << problem;
    port = listener.port();
  }
  std::string problem;
  EXPECT_FALSE(connectTcp("127.0.0.1", port, 2000, problem));
  EXPECT_FALSE(problem.empty());
}

TEST(Tcp, BadAddressesGetAReasonAndNoSocket) {
  TcpListener listener;
  std::string problem;
  EXPECT_FALSE(listener.listen("", 70000, problem));
  EXPECT_NE(problem.find("70000"), std::string::npos);
  problem.clear();
  // The name has a space in it and ends in the reserved .invalid domain, so it cannot resolve.
  EXPECT_FALSE(listener.listen("no such host.invalid", 0, problem));
  EXPECT_FALSE(problem.empty());
  NetResult result = NetResult::Ok;
  EXPECT_FALSE(listener.accept(0, result));  // never listened
  EXPECT_EQ(result, NetResult::Failed);
  problem.clear();
  EXPECT_FALSE(connectTcp("127.0.0.1", 0, 100, problem));
  EXPECT_FALSE(problem.empty());
}

TEST(Tcp, APortTakenCannotBeListenedOnTwice) {
  TcpListener first, second;
  std::string problem;
  ASSERT_TRUE(first.listen("", 0, problem)) << problem;
  EXPECT_FALSE(second.listen("", first.port(), problem));
}

// The host and port are compared only when ok is true; in refused cases they are fillers.
struct HostPortCase {
  const char* name;
  const char* text;
  bool ok;
  const char* host;
  int port;
};
void PrintTo(const HostPortCase& c, std::ostream* out) { *out << c.name; }

// 65535 and 65536 sit on either side of the largest port, and a text without a colon is taken as a
// port with an empty host.
const HostPortCase hostPortCases[] = {
    {"HostAndPort", "127.0.0.1:1234", true, "127.0.0.1", 1234},
    {"NameAndPort", "localhost:0", true, "localhost", 0},
    {"PortAlone", "1234", true, "", 1234},
    {"ColonAndPort", ":65535", true, "", 65535},
    {"PortTooBig", "host:65536", false, "", 0},
    {"NoPort", "host:", false, "", 0},
    {"PortNotANumber", "host:12a", false, "", 0},
    {"NegativePort", "host:-1", false, "", 0},
    {"Empty", "", false, "", 0},
    {"TwoColons", "a:b:1", false, "", 0},
};

class HostPort : public testing::TestWithParam<HostPortCase> {};

TEST_P(HostPort, SplitsOrSaysNo) {
  const HostPortCase& c = GetParam();
  // Neither starting value is an expected result, so an accepted text must set both.
  std::string host = "unchanged";
  int port = -7;
  ASSERT_EQ(splitHostPort(c.text, host, port), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(host, c.host);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostPort, testing::ValuesIn(hostPortCases),
                         [](const testing::TestParamInfo<HostPortCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::platform
