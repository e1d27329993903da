// The Prologix/AR488 emulator as a user's program meets it: over TCP on
// loopback, with a client of its own, against the default bench's gpib0
// instruments (dmm at 22, scope at 7).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchtool/bench_command.h"
#include "benchtool/prologix_server.h"
#include "platform/network.h"
#include "tests/support/scratch_files.h"

namespace orvane::benchtool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What ++ver answers, as a user reads it.
const std::string kPrologixVersion = "Prologix GPIB-ETHERNET Controller version 01.06.06.00\r\n";
// Both version texts keep their CR LF, because Client::line() returns it too.
const std::string kAr488Version = "AR488 GPIB controller, ver. 0.51.18, 26/02/2023\r\n";

// Copies by range and not as a C string, so a NUL inside the text is kept.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Runs a server on a thread of its own for as long as the object lives. The thread holds a pointer
// to this object, which can be neither copied nor moved because of its atomic and its thread.
class Emulator {
 public:
  explicit Emulator(AdapterKind kind, sim::Bench bench = sim::defaultBench()) : server_(std::move(bench), kind) {
    std::string problem;
    // Port 0 lets the system choose a free port, so tests that run at the same time do not
    // collide; port() tells which one it was.
    listening_ = server_.listen("127.0.0.1", 0, problem);
    EXPECT_TRUE(listening_) << problem;
    // Started only if listening worked; otherwise the destructor has nothing to join.
    if (listening_) thread_ = std::thread([this] { server_.run(stop_, 0); });
  }
  // The flag must be set before the join, or the join would wait for a server that was never told
  // to stop. The join has to come before the members go, since the thread uses server_ and stop_.
  ~Emulator() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return server_.port(); }

 private:
  PrologixServer server_;
  // Atomic because the test's thread writes it while the server's thread reads it.
  std::atomic<bool> stop_{false};
  bool listening_ = false;
  std::thread thread_;
};

// The host's side: lines out, and replies read up to a known end.
class Client {
 public:
  explicit Client(int port) {
    std::string problem;
    // Stays null if the connection fails; send() and receive() check for that.
    stream_ = platform::connectTcp("127.0.0.1", port, 5000, problem);
    EXPECT_TRUE(stream_) << problem;
  }
  void send(const Bytes& bytes) {
    ASSERT_TRUE(stream_);
    ASSERT_EQ(stream_->writeAll(bytes.data(), bytes.size()), platform::NetResult::Ok);
  }
  void send(const std::string& text) { send(bytesOf(text)); }
  // Bytes until `count` have come, or 5 s pass.
  Bytes receive(std::size_t count) {
    // Gives back fewer bytes than asked when time runs out or the connection closes, so the
    // caller's comparison fails and the test does not hang.
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stream_ && got.size() < count && std::chrono::steady_clock::now() < until) {
      std::uint8_t buffer[4096];
      std::size_t n = 0;
      // Asks for no more than is still missing, so the start of the next reply stays in the
      // stream. A read that times out after 100 ms leaves n at 0, adds nothing, and the loop looks
      // at the clock again.
      if (stream_->read(buffer, std::min(sizeof buffer, count - got.size()), 100, n) == platform::NetResult::Closed)
        break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // One line up to and with CR LF (a command's reply), or what came in 5 s.
  std::string line() {
    std::string text;
    // The length is tested first, since size() - 2 would wrap around for a shorter text and
    // compare() would throw.
    while (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
      // One byte at a time, so nothing after the line end is taken. The 5 s limit starts again for
      // each byte.
      const Bytes one = receive(1);
      if (one.empty()) break;
      text += static_cast<char>(one[0]);
    }
    return text;
  }
  // Nothing more within `ms`.
  bool quietFor(int ms) {
    // A byte that does arrive is consumed, so this belongs at the end of a test.
    std::uint8_t byte = 0;
    std::size_t n = 0;
    // A closed connection does not count as quiet, so this also shows that the emulator still
    // holds the connection.
    return stream_->read(&byte, 1, ms, n) == platform::NetResult::Timeout;
  }

 private:
  std::unique_ptr<platform::TcpStream> stream_;
};

// Data for the host line: CR, LF, ESC and '+' escaped with ESC.
Bytes escaped(const Bytes& data) {
  Bytes out;
  for (std::uint8_t b : data) {
    // A bare CR or LF would end the host's line, and an ESC would swallow the byte after it. For
    // example 0A 2B becomes 1B 0A 1B 2B.
    if (b == 13 || b == 10 || b == 27 || b == '+') out.push_back(27);
    out.push_back(b);
  }
  return out;
}

// An emulator of each kind, and a client connected to it.
template <AdapterKind kind>
class EmulatorTest : public testing::Test {
 protected:
  // Declared before the client, which needs its port. Destruction runs the other way, so the
  // client disconnects before the server is stopped.
  Emulator emulator{kind};
  Client client{emulator.port()};
};
using PrologixEmulator = EmulatorTest<AdapterKind::Prologix>;
using Ar488Emulator = EmulatorTest<AdapterKind::Ar488>;

TEST_F(PrologixEmulator, AnswersItsVersionAndTheAddressItStartsWith) {
  // Several commands may share one write; their replies come back in the order of the commands.
  client.send("++ver\n++addr\n++mode\n");
  EXPECT_EQ(client.line(), kPrologixVersion);
  EXPECT_EQ(client.line(), "22\r\n");  // the first instrument of gpib0
  EXPECT_EQ(client.line(), "1\r\n");   // controller mode
}

TEST_F(PrologixEmulator, ReadsTheIdentityAfterEachWriteWithAuto) {
  // With auto on, no ++read is needed, and the setting still holds after ++addr below.
  client.send("++auto 1\r\n*IDN?\r\n");
  const std::string identity = "ORVANE SIM,DMM-100,0001,1.0\n";
  // Read by length and not with line(), because an instrument's answer ends in LF alone.
  EXPECT_EQ(client.receive(identity.size()), bytesOf(identity));
  client.send("++addr 7\n*IDN?\n");
  const std::string scope = "ORVANE SIM,SCOPE-2,0003,1.0\n";
  EXPECT_EQ(client.receive(scope.size()), bytesOf(scope));
}

TEST_F(PrologixEmulator, ReadsTheIdentityUntilEoiAndMarksTheEoiWithTheEotCharacter) {
  // Character 126 is '~', which the adapter must add after the byte that came with EOI.
  client.send("++auto 0\n++eot_enable 1\n++eot_char 126\n*IDN?\n++read eoi\n");
  const std::string identity = "ORVANE SIM,DMM-100,0001,1.0\n~";
  EXPECT_EQ(client.receive(identity.size()), bytesOf(identity));
  EXPECT_TRUE(client.quietFor(100));
}

TEST_F(PrologixEmulator, ReadsUntilTheCharacterAskedFromAnInstrumentWithoutEoi) {
  // The counter ends its answers with CR and no EOI.
  client.send("++addr 12\nFREQ?\n++read 13\n++eot_enable 1\n++read_tmo_ms 100\nFREQ?\n++read eoi\n++ver\n");
  // Twelve characters and the CR make 13 bytes.
  EXPECT_EQ(client.receive(13), bytesOf("1.000001E+07\r"));
  // Until EOI: all of it, no EOT character, and the read ends at its time limit.
  EXPECT_EQ(client.receive(13), bytesOf("1.000001E+07\r"));
  // As the very next bytes are the version, no EOT character was added to the answer that came
  // without EOI.
  EXPECT_EQ(client.line(), kPrologixVersion);
}

TEST_F(PrologixEmulator, WritesEscapedBinaryAndReadsItBackByteExact) {
  // Holds the four bytes that need escaping, a "++" in the middle, a NUL and 0xFF: ten bytes,
  // which the block header "#210" announces with two digits.
  const Bytes waveform = {0x0A, 0x0D, 0x1B, 0x2B, 0x00, 0xFF, 0x2B, 0x2B, 0x0D, 0x0A};
  // With ++eos 3 the adapter adds no CR or LF to the data, so EOI on the last byte is what ends
  // the message.
  Bytes line = bytesOf("++addr 7\n++eos 3\n++eoi 1\n");
  const Bytes upload = escaped([&] {
    Bytes b = bytesOf("CURV #210");
    b.insert(b.end(), waveform.begin(), waveform.end());
    return b;
  }());
  line.insert(line.end(), upload.begin(), upload.end());
  // Not escaped, since this LF ends the host's line and is not part of the data.
  line.push_back('\n');
  client.send(line);
  client.send("CURV?\n++read eoi\n");
  Bytes expected = bytesOf("#210");
  expected.insert(expected.end(), waveform.begin(), waveform.end());
  // The instrument ends its answer with a newline of its own, after the ten bytes of the block.
  expected.push_back('\n');
  EXPECT_EQ(client.receive(expected.size()), expected);
  EXPECT_TRUE(client.quietFor(100));
}

TEST_F(PrologixEmulator, AServiceRequestShowsOnSrqAndTheSerialPollClearsIt) {
  // *ESE 1 lets "operation complete" set the summary bit, and *SRE 32 lets that bit request
  // service. The trigger's operation is still running when the first ++srq is sent, hence the 0.
  client.send("*CLS;*ESE 1;*SRE 32\n++trg\n*OPC\n++srq\n");
  EXPECT_EQ(client.line(), "0\r\n");
  std::string srq;
  // Up to 100 tries with 10 ms between them give a slow machine at least a second, and the loop
  // ends at the first 1.
  for (int i = 0; i < 100 && srq != "1\r\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.send("++srq\n");
    srq = client.line();
  }
  ASSERT_EQ(srq, "1\r\n");  // the trigger's 50 ms operation ended
  client.send("++spoll\n++srq\n++spoll 22\n");
  // 96 is 64 for the request and 32 for the event summary. The poll clears only the request, so
  // ++srq then gives 0 and the second poll gives 32.
  EXPECT_EQ(client.line(), "96\r\n");  // RQS and ESB
  EXPECT_EQ(client.line(), "0\r\n");
  EXPECT_EQ(client.line(), "32\r\n");
}

TEST_F(PrologixEmulator, ADeviceClearDropsTheAnswerNotYetRead) {
  // The version at the end is a marker: if the identity had survived the clear, it would come
  // first.
  client.send("++read_tmo_ms 100\n*IDN?\n++clr\n++read eoi\n++ver\n");
  EXPECT_EQ(client.line(), kPrologixVersion);
}

TEST_F(PrologixEmulator, AReadWithNoAnswerEndsAtItsTimeLimitWithNothing) {
  // ++read_tmo_ms without a number answers with the current limit. Both forms of ++read then end
  // without sending anything.
  client.send("++read_tmo_ms 200\n++read_tmo_ms\n++read eoi\n++read\n++ver\n");
  EXPECT_EQ(client.line(), "200\r\n");
  EXPECT_EQ(client.line(), kPrologixVersion);
}

TEST_F(PrologixEmulator, AReadFromAnAddressNobodyHoldsEndsWithNothing) {
  client.send("++read_tmo_ms 50\n++addr 9\n*IDN?\n++read eoi\n++spoll\n++addr\n");
  // The first reply of all, so neither the read nor the serial poll of the empty address sent a
  // byte.
  EXPECT_EQ(client.line(), "9\r\n");
}

// A line that must leave the settings as they were; it brings its own newline.
struct BadCommand {
  const char* name;
  const char* line;
};
void PrintTo(const BadCommand& c, std::ostream* out) { *out << c.name; }

// The numeric cases lie just outside their ranges: 4 for eos, 3001 ms, address 31 and secondary
// 95, one below the lowest, 96. In the last case the ESC turns the first '+' into data, so the
// line goes to the instrument and eos stays 0.
const BadCommand badCommands[] = {
    {"Unknown", "++bogus 1\n"},
    {"ValueOutOfRange", "++eos 4\n"},
    {"NotANumber", "++read_tmo_ms fast\n"},
    {"TimeLimitAboveTheAdaptersMost", "++read_tmo_ms 3001\n"},
    {"AddressOutOfRange", "++addr 31\n"},
    {"SecondaryOutOfRange", "++addr 5 95\n"},
    {"TooManyArguments", "++addr 5 96 97\n"},
    {"DeviceMode", "++mode 0\n"},
    {"ExtraOfTheAr488", "++findlstn\n"},
    {"PlusesAlone", "++\n"},
    {"EscapedPlusIsData", "\x1b++eos 2\n"},  // to the instrument, not a command
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class PrologixBadCommand : public PrologixEmulator, public testing::WithParamInterface<BadCommand> {};

// The manual says nothing of a command it does not know: the adapter ignores it.
TEST_P(PrologixBadCommand, IsIgnoredAndChangesNoSetting) {
  // Reads back the settings in the same write. An unexpected reply to the bad line would push the
  // replies out of step and fail the first comparison.
  client.send(std::string(GetParam().line) + "++addr\n++eos\n++read_tmo_ms\n++mode\n");
  EXPECT_EQ(client.line(), "22\r\n");
  EXPECT_EQ(client.line(), "0\r\n");
  EXPECT_EQ(client.line(), "500\r\n");
  EXPECT_EQ(client.line(), "1\r\n");
  EXPECT_TRUE(client.quietFor(50));
}

INSTANTIATE_TEST_SUITE_P(Lines, PrologixBadCommand, testing::ValuesIn(badCommands),
                         [](const testing::TestParamInfo<BadCommand>& info) { return info.param.name; });

TEST_F(PrologixEmulator, SettingsLastUntilResetAndResetGivesTheSavedOnes) {
  // The 2 is saved while saving is still on; the 1 comes after ++savecfg 0 and is lost at ++rst.
  // The replies are thus 1, 2 and 0.
  client.send("++eos 2\n++savecfg 0\n++eos 1\n++eos\n++rst\n++eos\n++savecfg\n");
  EXPECT_EQ(client.line(), "1\r\n");
  EXPECT_EQ(client.line(), "2\r\n");  // saved before ++savecfg 0
  EXPECT_EQ(client.line(), "0\r\n");
}

TEST_F(PrologixEmulator, GarbageFromTheHostNeverStopsIt) {
  // A fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 random(1234);
  Bytes garbage(300 * 1024);
  for (std::uint8_t& b : garbage) b = static_cast<std::uint8_t>(random());
  // No ++read in it (that would wait), but every other byte, long lines and an ESC at the end.
  for (std::size_t i = 0; i + 1 < garbage.size(); ++i)
    if (garbage[i] == '+' && garbage[i + 1] == '+') garbage[i + 1] = 'x';
  // The ESC at the end escapes the first of the two newlines sent later, and only the second one
  // ends the line.
  garbage.push_back(27);
  client.send("++addr 7\n++auto 0\n");
  client.send(garbage);
  // Longer than the adapter's line limit, so it must be dropped as a whole: the address is still 7
  // at the end.
  std::string longCommand = "++addr " + std::string(PrologixAdapter::kLineLimit + 10, '5') + "\n";
  client.send("\n\n" + longCommand + "++ver\n++addr\n");
  EXPECT_EQ(client.line(), kPrologixVersion);
  EXPECT_EQ(client.line(), "7\r\n");
}

TEST(PrologixEmulatorConnections, SettingsStayForTheNextConnection) {
  Emulator emulator(AdapterKind::Prologix);
  {
    Client first(emulator.port());
    first.send("++addr 5\n++ver\n");
    // Waiting for the version proves that ++addr 5, sent before it, was carried out before the
    // connection closes at the end of this block.
    first.line();  // its commands have been taken
  }
  Client second(emulator.port());
  second.send("++addr\n");
  EXPECT_EQ(second.line(), "5\r\n");
}

TEST(PrologixEmulatorFaults, ABenchFaultActsOnTheAnswersRead) {
  std::optional<sim::BenchError> error;
  // The fault names no occurrence or count, and the test expects it to spoil the first answer
  // only.
  sim::Bench bench = sim::loadBench(
      "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\nidentity = \"ACME,DMM,1,1\"\n"
      "[[fault]]\ninstrument = \"dmm\"\nkind = \"garbled\"\non = \"*IDN?\"\nresponse = \"HELLO\"\n",
      "faults.toml", &error);
  ASSERT_FALSE(error) << sim::benchErrorText(*error);
  Emulator emulator(AdapterKind::Prologix, std::move(bench));
  Client client(emulator.port());
  client.send("++auto 1\n*IDN?\n*IDN?\n");
  // "HELLO" with its newline is 6 bytes and the true identity with its newline is 13, together 19.
  EXPECT_EQ(client.receive(19), bytesOf("HELLO\nACME,DMM,1,1\n"));
}

TEST_F(Ar488Emulator, AnswersAsAnAr488WithItsExtras) {
  client.send("++ver\n++findlstn\n++read_tmo_ms\n");
  EXPECT_EQ(client.line(), kAr488Version);
  // The addresses come in the bench's order, not sorted.
  EXPECT_EQ(client.line(), "22 5 7 12\r\n");
  EXPECT_EQ(client.line(), "1200\r\n");
}

TEST(Ar488EmulatorStop, EndsDuringAReadWithALongTimeLimit) {
  // Held by pointer so that the test can destroy the emulator while the client is still connected.
  auto emulator = std::make_unique<Emulator>(AdapterKind::Ar488);
  Client client(emulator->port());
  // No query was sent, so the last ++read has nothing to return and would wait for its full 32 s.
  client.send("++read_tmo_ms 32000\n++read_tmo_ms\n++read\n");
  EXPECT_EQ(client.line(), "32000\r\n");  // the read has begun
  const auto start = std::chrono::steady_clock::now();
  // Runs the destructor, which returns only once the server's thread has ended.
  emulator.reset();
  // A limit well inside the read's 32 s, not a measure of how fast it stops.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(Ar488Emulator, DeviceClearOfEveryDeviceDropsTheirAnswers) {
  // Neither ++dcl nor ++ren replies, and the read finds nothing, so the version is the only line.
  client.send("++read_tmo_ms 100\n*IDN?\n++dcl\n++read eoi\n++ren 0\n++ren 1\n++ver\n");
  EXPECT_EQ(client.line(), kAr488Version);
}

// One command line that must end without serving, with its exit code and a part of its message.
struct ServeLine {
  const char* name;
  std::vector<std::string> arguments;
  int exit;
  const char* says;  // a part of what it prints to standard error
};
void PrintTo(const ServeLine& c, std::ostream* out) { *out << c.name; }

// kUsageError is for arguments that are wrong in themselves, kFaulty for well-formed ones whose
// bench file or host cannot be used. "@bench" stands for a valid file that the test writes, so
// that the host is the only thing wrong in that case.
const ServeLine serveLines[] = {
    {"NoBench", {"serve", "--prologix", "127.0.0.1:0"}, kUsageError, "needs a bench file"},
    {"NoAddress", {"serve", "bench.toml"}, kUsageError, "--prologix HOST:PORT"},
    {"PortTooBig", {"serve", "bench.toml", "--prologix", "127.0.0.1:65536"}, kUsageError, "is not HOST:PORT"},
    {"UnknownOption", {"serve", "bench.toml", "--prologix", ":0", "--fast"}, kUsageError, "'--fast'"},
    {"NoConnectionCount",
     {"serve", "bench.toml", "--prologix", ":0", "--connections", "0"},
     kUsageError,
     "--connections needs"},
    {"TwoPlaces", {"serve", "bench.toml", "--prologix", ":0", "--prologix-pty"}, kUsageError, "one of"},
    {"TerminalCountsNoConnections", {"serve", "bench.toml", "--prologix-pty", "--once"}, kUsageError, "no connections"},
    {"BenchMissing", {"serve", "no-such-bench.toml", "--prologix", ":0"}, kFaulty, "no-such-bench.toml"},
    {"HostUnknown", {"serve", "@bench", "--prologix", "no such host.invalid:0"}, kFaulty, "cannot listen on"},
};

class ServeCommandLine : public testing::TestWithParam<ServeLine> {};

TEST_P(ServeCommandLine, EndsAtOnceWithItsReason) {
  // A copy, because the parameter is const and "@bench" has to be replaced by a real path.
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& a : arguments)
    if (a == "@bench") {
      a = test_support::scratchPath("serve-bench.toml");
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the command reads it.
      std::ofstream(a, std::ios::binary) << "[[instrument]]\nname = \"dmm\"\nprimary_address = 22\n";
    }
  std::ostringstream out, err;
  // Runs in this process and on this thread, so a command line wrongly accepted would start
  // serving and the test would not return.
  EXPECT_EQ(runBenchCommand(arguments, out, err), GetParam().exit);
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  // A refusal goes to standard error only, so a script that reads the output gets nothing from it.
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, ServeCommandLine, testing::ValuesIn(serveLines),
                         [](const testing::TestParamInfo<ServeLine>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::benchtool
