/*
 * Plays instruments with fixed replies: received bytes gather into a message, the finished message
 * is recorded and looked up, and a matching reply is staged until its delay has passed. Asking for
 * pending output is what moves a ready reply into the buffer that reads consume. Callers pass in
 * the simulated time in microseconds. The builder at the end fills a bench with instruments that
 * differ in address, ending, delay and role, and hands back plain pointers to them.
 */
#include "tests/simdriver/test_instrument.h"

#include <memory>

#include "tests/simdriver/sim_library.h"

namespace orvane::simtest {

// A message ends at the terminator, which is dropped, or at END. "*IDN?\n" sent with EOI gives one
// message, because nothing is left over when END is looked at. A terminator on its own records an
// empty message.
void TestInstrument::receive(const std::vector<std::uint8_t>& bytes, bool end, SimTime now) {
  for (std::uint8_t b : bytes) {
    if (config_.inputTerminator && b == *config_.inputTerminator) finishMessage(now);
    else partial_ += static_cast<char>(b);
  }
  if (end && !partial_.empty()) finishMessage(now);
}

// A message without a configured reply is still recorded, and leaves a reply staged earlier as it
// was.
void TestInstrument::finishMessage(SimTime now) {
  messages.push_back(partial_);
  const auto reply = replies_.find(partial_);
  partial_.clear();
  if (reply == replies_.end()) return;
  // A new reply replaces one that is still waiting; output already released stays in its buffer.
  staged_.assign(reply->second.begin(), reply->second.end());
  if (config_.responseTerminator) staged_.push_back(*config_.responseTerminator);
  // The ready time is fixed here, so a later change of the extra delay affects the next reply, not
  // this one.
  readyAt_ = now + config_.responseDelay + extraDelay_;
}

// Staged bytes are appended, so unread output goes out first. The returned reference is to the
// live buffer, which consumeOutput shortens.
const std::vector<std::uint8_t>& TestInstrument::pendingOutput(SimTime now) {
  if (!staged_.empty() && now >= readyAt_) {
    output_.insert(output_.end(), staged_.begin(), staged_.end());
    staged_.clear();
  }
  return output_;
}

void TestInstrument::consumeOutput(std::size_t count) {
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(std::min(count, output_.size())));
}

// Empty once the reply has moved to the output buffer, as well as when nothing was staged.
std::optional<SimTime> TestInstrument::outputReadyAt() const {
  if (staged_.empty()) return std::nullopt;
  return readyAt_;
}

// The request is read before it is cleared, so one poll reports it and the next does not: status
// 0x10 with a request gives 0x50, then 0x10.
std::uint8_t TestInstrument::serialPoll(SimTime now) {
  const bool requesting = requestingService(now);
  service = false;
  serviceAt.reset();
  return static_cast<std::uint8_t>(statusByte | (requesting ? 0x40 : 0));
}

bool TestInstrument::requestingService(SimTime now) { return service || (serviceAt && now >= *serviceAt); }

// Drops unread, staged and half-received data. Recorded messages, the status byte and a service
// request stay.
void TestInstrument::deviceClear(SimTime) {
  ++clears;
  output_.clear();
  staged_.clear();
  partial_.clear();
}

void TestInstrument::configureParallelPoll(int line, bool sense) {
  if (line < 0) parallelPoll_.reset();
  else parallelPoll_ = std::pair(line, sense);
}

std::string longMessage() {
  std::string message;
  for (int n = 0; n < 3000; ++n) message += static_cast<char>('A' + n % 26);
  return message;
}

namespace {
// The bench owns the instrument; the raw pointer stays valid when the owning pointer is moved, for
// as long as the instrument lives.
TestInstrument* add(sim::Bench& bench, InstrumentConfig config) {
  auto instrument = std::make_unique<TestInstrument>(std::move(config));
  TestInstrument* kept = instrument.get();
  bench.instruments.push_back(std::move(instrument));
  return kept;
}

InstrumentConfig at(const char* name, int pad, int sad = 0) {
  InstrumentConfig c;
  c.name = name;
  c.primaryAddress = pad;
  c.secondaryAddress = sad;
  return c;
}
}  // namespace

TestBench buildTestBench(sim::Bench& bench) {
  bench.sourceName = "(test bench)";
  TestBench t{};
  t.meter = add(bench, at("meter", 1));
  t.meter->reply("*IDN?", kMeterIdentity).reply("LONG?", longMessage()).reply("BIN?", kBinaryBlock);
  t.meter->reply("*TST?", "0");

  InstrumentConfig eos = at("eosonly", 2);
  eos.assertsEoi = false;
  eos.responseTerminator = std::uint8_t('\r');
  t.eosOnly = add(bench, eos);
  t.eosOnly->reply("*IDN?", "EOSONLY").reply("*TST?", "1");

  InstrumentConfig slow = at("slow", 3);
  slow.responseDelay = 2000000;
  t.slow = add(bench, slow);
  t.slow->reply("MEAS?", "1.5");

  t.second = add(bench, at("second", 4, 0x62));
  t.second->reply("*IDN?", "SECOND").reply("*TST?", "1");

  InstrumentConfig off = at("off", 9);
  off.poweredOn = false;
  t.off = add(bench, off);
  t.off->reply("*IDN?", "OFF");

  InstrumentConfig talker = at("talker", 11);
  talker.talkOnly = true;
  t.talker = add(bench, talker);
  t.talker->preload("12.5\n");

  InstrumentConfig listener = at("listener", 13);
  listener.listenOnly = true;
  t.listener = add(bench, listener);
  t.listener->reply("*IDN?", "LISTENER");

  return t;
}

TestBench installTestBench() {
  sim::Bench bench;
  const TestBench t = buildTestBench(bench);
  // The instruments belong to the local bench until the library takes them, so a failed install
  // would leave the returned pointers dangling.
  if (sim().simControlInstallBench(&bench) != 0) std::abort();
  return t;
}

}  // namespace orvane::simtest
