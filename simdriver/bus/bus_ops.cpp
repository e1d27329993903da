/*
 * Simulates the traffic on GPIB boards: command bytes, data transfers, polls, and the waits that
 * move the clock. sendCommands decodes bytes into the board's addressing state, from which
 * sendData and receiveData find their instruments, so addressing has to come before a transfer.
 * Handshaken bytes spend time on the clock shared through SimState, while waitFor carries it to
 * the next event, lets faults change and gives due asynchronous operations their turns. Waiting
 * lets go of the lock, so state read before a wait may be out of date after it.
 */
#include "simdriver/bus/bus_ops.h"

#include <algorithm>
#include <limits>

#include "abi/invariant.h"

namespace orvane::sim {
namespace {

// The turn this thread is running, null for none. A thread with a turn gives none to others:
// runDueOperations returns at once and waitFor leaves their due times out.
thread_local ClockTurn* ownTurn = nullptr;

Board& boardOf(SimState& s, int board) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  return s.boards[static_cast<std::size_t>(board)];
}
const Board& boardOf(const SimState& s, int board) {
  ORVANE_INVARIANT(board >= 0 && board < kBoardCount);
  return s.boards[static_cast<std::size_t>(board)];
}

// Bytes handshaken on a board's bus take their time.
void spendBytes(SimState& s, int board, std::size_t count) {
  // A board's options are those of the unit with the same index.
  const std::int32_t timing = s.units[static_cast<std::size_t>(board)].option(gpib::IbcTIMING);
  s.clock.spend(static_cast<std::int64_t>(count) * gpib::byteNanos(timing));
}

bool remoteEnabled(const SimState& s, int board) {
  return s.units[static_cast<std::size_t>(board)].option(gpib::IbcSRE) != 0;
}

// Resolves the listen addresses to instruments that are powered and can listen, in the order they
// were addressed. An instrument addressed twice appears once, so that it does not get the same
// data or trigger twice.
std::vector<BusInstrument*> addressedListeners(SimState& s, int board) {
  std::vector<BusInstrument*> found;
  for (const Address& a : boardOf(s, board).listeners) {
    BusInstrument* i = instrumentAt(s, board, a);
    if (i != nullptr && canListen(*i) && std::find(found.begin(), found.end(), i) == found.end()) found.push_back(i);
  }
  return found;
}

template <class Action>
void forEachPowered(SimState& s, int board, Action action) {
  for (BusInstrument& i : s.instruments)
    if (i.powered() && i.board == board) action(i);
}

void setRemote(BusInstrument& i, bool remote) {
  // The device hears of changes only, so addressing it again while it is remote does not notify it
  // again.
  if (i.remote == remote) return;
  i.remote = remote;
  i.device->setRemote(remote);
}

void setLockout(BusInstrument& i, bool lockout) {
  if (i.lockout == lockout) return;
  i.lockout = lockout;
  i.device->setLockout(lockout);
}

// Addressed to listen while REN is asserted: remote.
void markRemote(SimState& s, int board, Address a) {
  if (!remoteEnabled(s, board)) return;
  if (BusInstrument* i = instrumentAt(s, board, a); i != nullptr && canListen(*i)) setRemote(*i, true);
}

// What a secondary byte means depends on the bytes before it: after PPC it configures the parallel
// poll of the addressed listeners, otherwise it completes the last primary address.
void applySecondary(Board& b, std::uint8_t code, SimState& s, int board) {
  if (b.parallelPollConfigure) {
    for (BusInstrument* i : addressedListeners(s, board)) {
      // The low three bits choose the response bit and bit 3 the sense: 0x6B means bit 3 when ist
      // is true. Codes from PPD up remove the configuration.
      if (code < gpib::PPD) i->device->configureParallelPoll(code & 0x7, (code & 0x8) != 0);
      else i->device->configureParallelPoll(-1, false);
    }
    // The configure state stays on, so further secondary bytes also configure; the next primary
    // command ends it.
    return;
  }
  if (code > 0x7E) return;
  // lastPrimary is 1 after a talk address, 2 after a listen address and 0 when there is none to
  // complete. The secondary address is stored as the whole byte, without taking SAD off.
  if (b.lastPrimary == 1 && b.talker) b.talker->sad = code;
  if (b.lastPrimary == 2 && !b.listeners.empty()) {
    b.listeners.back().sad = code;
    // The primary byte alone was looked up with secondary address 0, so an instrument with a
    // secondary address can be found and made remote only now.
    markRemote(s, board, b.listeners.back());
  }
}

void decodeCommand(SimState& s, int board, std::uint8_t code) {
  using namespace gpib;
  Board& b = boardOf(s, board);
  const SimTime now = s.clock.now();
  // Tested first, because a secondary byte must not end the parallel poll configuration as the
  // primary commands below do.
  if (code >= SAD) {
    applySecondary(b, code, s, board);
    return;
  }
  b.parallelPollConfigure = false;
  if (code >= LAD && code < UNL) {
    // Listeners add up until UNL or an interface clear, while a new talk address replaces the
    // talker. Listen byte 0x25 gives primary address 5.
    b.listeners.push_back({code - LAD, 0});
    b.lastPrimary = 2;
    markRemote(s, board, b.listeners.back());
  } else if (code == UNL) {
    b.listeners.clear();
    b.lastPrimary = 0;
  } else if (code >= TAD && code < UNT) {
    b.talker = Address{code - TAD, 0};
    b.lastPrimary = 1;
  } else if (code == UNT) {
    b.talker.reset();
    b.lastPrimary = 0;
  } else if (code == GTL) {
    // Only the remote state ends; lockout stays until REN is released.
    for (BusInstrument* i : addressedListeners(s, board)) setRemote(*i, false);
  } else if (code == SDC) {
    for (BusInstrument* i : addressedListeners(s, board)) i->device->deviceClear(now);
  } else if (code == PPC) {
    b.parallelPollConfigure = true;
  } else if (code == GET) {
    for (BusInstrument* i : addressedListeners(s, board)) i->device->trigger(now);
  } else if (code == TCT) {
    // Control leaves the board only when the talker is another address with a powered instrument
    // that can talk; otherwise TCT does nothing.
    if (b.talker && !(*b.talker == boardAddress(s, board))) {
      BusInstrument* i = instrumentAt(s, board, *b.talker);
      if (i != nullptr && canTalk(*i)) b.cic = false;
    }
  } else if (code == LLO) {
    if (remoteEnabled(s, board)) {
      b.lockoutSent = true;
      forEachPowered(s, board, [](BusInstrument& i) { setLockout(i, true); });
    }
  } else if (code == DCL) {
    forEachPowered(s, board, [now](BusInstrument& i) { i.device->deviceClear(now); });
  } else if (code == PPU) {
    forEachPowered(s, board, [](BusInstrument& i) { i.device->configureParallelPoll(-1, false); });
  } else if (code == SPE) {
    // The mode makes receiveData take a status byte from the talker instead of its pending output.
    b.serialPollMode = true;
  } else if (code == SPD) {
    b.serialPollMode = false;
  }
}

}  // namespace

ClockTurn*& currentClockTurn() { return ownTurn; }

// In simulated time, gives each due asynchronous operation its turn, one at a time and the
// earliest first, and waits for it to end. A thread running a turn itself returns at once, as it
// would otherwise wait for its own turn to end.
void runDueOperations(SimState& s, BusLock& lock) {
  ORVANE_INVARIANT(lock.holds(s));
  if (s.clock.realTime() || ownTurn != nullptr) return;
  for (;;) {
    // A turn another caller gave comes first: until it ends, the operation's state is not known.
    const auto given = std::find_if(s.turns.begin(), s.turns.end(), [](const auto& turn) { return turn->running; });
    if (given != s.turns.end()) {
      // A shared copy keeps the turn alive while the wait has let go of the lock and the list may
      // change.
      const std::shared_ptr<ClockTurn> running = *given;
      s.changed.wait(lock.waitable(), [&] { return !running->running; });
      continue;
    }
    std::shared_ptr<ClockTurn> next;
    // With the clock at 60 and turns due at 50 and 30, the one due at 30 goes first. Of two due at
    // the same time, the earlier in the list wins, as the comparison is strict.
    for (const auto& turn : s.turns)
      if (turn->dueAt && !turn->running && *turn->dueAt <= s.clock.now() && (!next || *turn->dueAt < *next->dueAt))
        next = turn;
    if (!next) return;
    // A turn due at 300 but given at 500 starts from 300, or from its own at if that is later.
    next->at =
        std::max(next->at, *next->dueAt);  // from the moment it waited for, however late the call that gives the turn
    next->running = true;
    // Wakes the thread that waits for this turn; the wait below ends once running is false again.
    s.changed.notify_all();
    s.changed.wait(lock.waitable(), [&] { return !next->running; });
  }
}

Address boardAddress(const SimState& s, int board) { return s.units[static_cast<std::size_t>(board)].address(); }

// Finds powered instruments only, so one that is off looks the same as an empty address. Both
// parts of the address have to match, and the first match wins.
BusInstrument* instrumentAt(SimState& s, int board, Address address) {
  for (BusInstrument& i : s.instruments) {
    const InstrumentConfig& c = i.device->config();
    if (i.powered() && i.board == board && c.primaryAddress == address.pad && c.secondaryAddress == address.sad)
      return &i;
  }
  return nullptr;
}

bool canListen(const BusInstrument& i) { return i.powered() && !i.device->config().talkOnly; }
bool canTalk(const BusInstrument& i) { return i.powered() && !i.device->config().listenOnly; }

// A stuck SRQ line counts as asserted whatever the instruments say.
bool srqAsserted(SimState& s, int board) {
  if (boardOf(s, board).srqStuck) return true;
  bool requested = false;
  const SimTime now = s.clock.now();
  forEachPowered(s, board, [&](BusInstrument& i) { requested = requested || i.device->requestingService(now); });
  return requested;
}

std::uint16_t busLines(SimState& s, int board) {
  std::uint16_t lines = static_cast<std::uint16_t>(gpib::kAllLinesValid);
  if (boardOf(s, board).atn) lines |= gpib::BusATN;
  if (srqAsserted(s, board)) lines |= gpib::BusSRQ;
  if (remoteEnabled(s, board)) lines |= gpib::BusREN;
  return lines;
}

bool boardTalks(const SimState& s, int board) {
  const Board& b = boardOf(s, board);
  return b.talker && *b.talker == boardAddress(s, board);
}

bool boardListens(const SimState& s, int board) {
  const Board& b = boardOf(s, board);
  return std::find(b.listeners.begin(), b.listeners.end(), boardAddress(s, board)) != b.listeners.end();
}

void sendCommands(SimState& s, int board, const std::uint8_t* bytes, std::size_t count) {
  Board& b = boardOf(s, board);
  // ATN stays asserted after the last byte, until a data transfer or an interface clear drops it.
  b.atn = true;
  for (std::size_t n = 0; n < count; ++n) {
    // Spent before decoding, so that a device cleared or triggered by this byte sees the time at
    // which it arrived.
    spendBytes(s, board, 1);
    // Command codes have seven bits; the top bit is ignored, so 0xBF acts as UNL, 0x3F.
    decodeCommand(s, board, bytes[n] & 0x7F);
  }
}

void sendCommands(SimState& s, int board, std::initializer_list<std::uint8_t> bytes) {
  sendCommands(s, board, bytes.begin(), bytes.size());
}

// Makes the board the talker and exactly the given addresses the listeners; the leading UNL drops
// those of an earlier transfer.
void addressListeners(SimState& s, int board, const std::vector<Address>& listeners) {
  std::vector<std::uint8_t> bytes{gpib::UNL};
  const auto talk = talkCommand(boardAddress(s, board));
  bytes.insert(bytes.end(), talk.begin(), talk.end());
  for (const Address& a : listeners) {
    const auto listen = listenCommands(a);
    bytes.insert(bytes.end(), listen.begin(), listen.end());
  }
  sendCommands(s, board, bytes.data(), bytes.size());
}

// The reverse of addressListeners: the board becomes the sole listener and the talker's address
// replaces the previous one.
void addressTalker(SimState& s, int board, Address talker) {
  std::vector<std::uint8_t> bytes{gpib::UNL};
  const auto listen = listenCommands(boardAddress(s, board));
  bytes.insert(bytes.end(), listen.begin(), listen.end());
  const auto talk = talkCommand(talker);
  bytes.insert(bytes.end(), talk.begin(), talk.end());
  sendCommands(s, board, bytes.data(), bytes.size());
}

// Asserting REN makes no instrument remote by itself; that happens when it is next addressed to
// listen. Releasing it returns the board's powered instruments to local at once and ends their
// lockout.
void setRemoteEnable(SimState& s, int board, bool asserted) {
  s.units[static_cast<std::size_t>(board)].options[gpib::IbcSRE] = asserted ? 1 : 0;
  if (asserted) return;
  boardOf(s, board).lockoutSent = false;
  forEachPowered(s, board, [](BusInstrument& i) {
    setRemote(i, false);
    setLockout(i, false);
  });
}

// Resets addressing and poll modes and takes control back for the board. The instruments' remote
// and lockout states and their data are left alone.
void interfaceClear(SimState& s, int board) {
  s.clock.spend(gpib::kInterfaceClearNanos);
  Board& b = boardOf(s, board);
  b.talker.reset();
  b.listeners.clear();
  b.lastPrimary = 0;
  b.serialPollMode = false;
  b.parallelPollConfigure = false;
  b.cic = true;
  b.atn = false;
}

// Hands the data to the listeners in segments, each ending at a byte sent with EOI or at the last
// byte. Fails with ENOL when no addressed instrument can listen, even for an empty transfer.
Transfer sendData(SimState& s, int board, const std::uint8_t* data, std::size_t count, bool eoiOnLast,
                  const EosSpec& xeos) {
  Board& b = boardOf(s, board);
  b.atn = false;
  if (b.busError) return failedTransfer(gpib::EBUS);
  const std::vector<BusInstrument*> listeners = addressedListeners(s, board);
  if (listeners.empty()) return failedTransfer(gpib::ENOL);
  Transfer t;
  std::size_t start = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const bool last = n + 1 == count;
    const bool eoi = (last && eoiOnLast) || xeos.matches(data[n]);
    // If xeos matches a newline, "A\nB" goes out as "A\n" with EOI and then "B", whose EOI depends
    // on eoiOnLast.
    if (!eoi && !last) continue;
    const std::vector<std::uint8_t> segment(data + start, data + n + 1);
    spendBytes(s, board, segment.size());
    for (BusInstrument* i : listeners) i->device->receive(segment, eoi, s.clock.now());
    start = n + 1;
  }
  ORVANE_INVARIANT(start == count);  // every byte went out in one of the segments
  t.count = count;
  return t;
}

// Waits until ready holds, and returns false when interrupted or when it still does not hold at
// the deadline. A timeout of 0 or less means no limit. Simulated time jumps from event to event.
// The caller has to set forever to false beforehand, as it is only ever set to true here.
bool waitFor(SimState& s, BusLock& lock, const std::function<bool()>& ready,
             const std::function<std::optional<SimTime>()>& nextEvent, SimTime timeout, const Interrupted& interrupted,
             bool* forever) {
  ORVANE_INVARIANT(lock.holds(s));
  constexpr SimTime kNever = std::numeric_limits<SimTime>::max();
  const SimTime deadline = timeout > 0 ? s.clock.now() + timeout : kNever;
  const auto stopped = [&] { return interrupted && interrupted(); };
  for (;;) {
    // A stopped operation takes nothing more, not even what came meanwhile.
    if (stopped()) return false;
    if (ready()) return true;
    const SimTime now = s.clock.now();
    // The next moment something new happens; kNever for none (an event at or
    // before now adds nothing, and one a fault put off forever never comes).
    const std::optional<SimTime> event = nextEvent();
    SimTime next = event && *event > now && *event < kNeverTime ? *event : kNever;
    // A fault beginning or ending by time may be what the wait waits for.
    next = std::min(next, s.faults.nextChange(now).value_or(kNever));
    // So may an asynchronous operation's turn.
    if (!s.clock.realTime() && currentClockTurn() == nullptr) {
      const std::optional<SimTime> turn = SimClock::earliestTurn(s.turns);
      if (turn && *turn > now) next = std::min(next, *turn);
    }
    if (!s.clock.realTime()) {
      // The order matters: the clock moves first, then faults take effect for the new time, and
      // only then do operations due by it run.
      const auto passTo = [&](SimTime until) {
        s.clock.waitUntil(lock.waitable(), s.changed, until, stopped);
        s.faults.tick(s, lock);
        runDueOperations(s, lock);
      };
      // An event exactly at the deadline still counts, and ready is looked at again before the
      // wait gives up.
      if (next != kNever && next <= deadline) {
        passTo(next);
        continue;
      }
      // With no limit and nothing ahead, simulated time could never end the wait, so it is
      // reported instead of hanging.
      if (deadline == kNever) {
        if (forever != nullptr) *forever = true;
        return false;
      }
      passTo(deadline);
      // Asked once more, as a fault change or an operation run on the way may have fulfilled the
      // wait.
      return ready();
    }
    if (now >= deadline) return ready();
    // Real time: sleep to the next event or the deadline, looking again now and then.
    const SimTime slice = std::min({deadline, next, now + 50000});
    s.clock.waitUntil(lock.waitable(), s.changed, slice, stopped);
    s.faults.tick(s, lock);
  }
}

// Reads from the addressed talker until count bytes, an end by EOI or EOS, the time limit or an
// interruption. On EABO the result still counts the bytes already stored in dst.
Transfer receiveData(SimState& s, BusLock& lock, int board, std::uint8_t* dst, std::size_t count, const EosSpec& reos,
                     SimTime timeout, const Interrupted& interrupted) {
  Board& b = boardOf(s, board);
  b.atn = false;
  if (b.busError) return failedTransfer(gpib::EBUS);
  Transfer t;
  // Without a usable talker the read does not fail at once but waits out its time limit below.
  BusInstrument* talker = b.talker ? instrumentAt(s, board, *b.talker) : nullptr;
  if (talker != nullptr && !canTalk(*talker)) talker = nullptr;
  if (b.serialPollMode && talker != nullptr && count > 0) {
    // Serial poll mode: the talker sends its status byte once, without END.
    // A read that wants more waits for bytes that never come, so that a
    // reader looping until END (ibrdf) ends by the time limit.
    spendBytes(s, board, 1);
    dst[0] = talker->device->serialPoll(s.clock.now());
    t.count = 1;
    if (count == 1) return t;
    talker = nullptr;
  }
  // One deadline covers the whole transfer, however many pieces the output comes in; 0 stands for
  // no limit.
  const SimTime deadline = timeout > 0 ? s.clock.now() + timeout : 0;
  bool askedForNothing = false;
  while (t.count < count) {
    if (talker != nullptr && talker->powered()) {
      const std::vector<std::uint8_t>& out = talker->device->pendingOutput(s.clock.now());
      if (!out.empty()) {
        const bool eoi = talker->device->endsWithEoi();
        const std::size_t available = out.size();
        std::size_t taken = 0;
        while (taken < available && t.count < count) {
          const std::uint8_t byte = out[taken++];
          dst[t.count++] = byte;
          // EOI belongs to the last pending byte only. Reading 4 of 10 pending bytes leaves t.end
          // false, unless an EOS byte ends it, and 6 bytes for the next read.
          const bool withEoi = taken == available && eoi;
          if (withEoi || reos.matches(byte)) {
            t.end = true;
            // When EOI and the EOS byte coincide, the end counts as one by EOI.
            t.endOnEosOnly = !withEoi;
            break;
          }
        }
        talker->device->consumeOutput(taken);
        spendBytes(s, board, taken);
        // The break above left only the inner loop; this one ends the read.
        if (t.end) break;
        continue;
      }
    }
    // The device is told once per read that it was asked without a query, and only if no byte has
    // come and it has no output on its way.
    if (t.count == 0 && !askedForNothing && talker != nullptr && talker->powered() &&
        !talker->device->outputReadyAt()) {
      askedForNothing = true;
      talker->device->readWithoutQuery(s.clock.now());
    }
    // At least 1, because waitFor takes 0 as no limit: if spending the bytes has carried the clock
    // to the deadline, the difference of 0 would otherwise wait without end.
    const SimTime remaining = deadline == 0 ? 0 : std::max<SimTime>(1, deadline - s.clock.now());
    bool forever = false;
    const bool arrived = waitFor(
        s, lock,
        [&] { return talker != nullptr && talker->powered() && !talker->device->pendingOutput(s.clock.now()).empty(); },
        [&]() -> std::optional<SimTime> {
          if (talker == nullptr || !talker->powered()) return std::nullopt;
          return talker->device->outputReadyAt();
        },
        remaining, interrupted, &forever);
    if (!arrived) {
      t.error = gpib::EABO;
      // Not a timeout when the read was interrupted or had neither a limit nor anything to wait
      // for.
      t.timedOut = !forever && !(interrupted && interrupted());
      break;
    }
  }
  ORVANE_INVARIANT(t.count <= count);
  return t;
}

// Polls one device with the full command sequence, leaving the board as listener. statusByte is
// written only when the device answers, which t.count of 1 shows.
Transfer serialPoll(SimState& s, BusLock& lock, int board, Address device, SimTime timeout, std::uint8_t* statusByte) {
  if (boardOf(s, board).busError) return failedTransfer(gpib::EBUS);
  Transfer t;
  std::vector<std::uint8_t> bytes{gpib::UNL};
  const auto listen = listenCommands(boardAddress(s, board));
  bytes.insert(bytes.end(), listen.begin(), listen.end());
  bytes.push_back(gpib::SPE);
  const auto talk = talkCommand(device);
  bytes.insert(bytes.end(), talk.begin(), talk.end());
  sendCommands(s, board, bytes.data(), bytes.size());
  BusInstrument* talker = instrumentAt(s, board, device);
  if (talker != nullptr && canTalk(*talker)) {
    spendBytes(s, board, 1);
    *statusByte = talker->device->serialPoll(s.clock.now());
    t.count = 1;
  } else {
    bool forever = false;
    // Nobody answers, so ready is never true: the wait only lets the time limit pass, or reports
    // that there is none.
    waitFor(
        s, lock, [] { return false; }, [] { return std::optional<SimTime>(); }, timeout, nullptr, &forever);
    t.error = gpib::EABO;
    t.timedOut = !forever;
  }
  // Sent after a failed poll too; left in serial poll mode, the next receiveData would read a
  // status byte instead of data.
  sendCommands(s, board, {gpib::SPD, gpib::UNT});
  return t;
}

// Collects the answers of the board's powered instruments into one byte. Several may share a bit,
// which is then set if at least one of them answers.
std::uint8_t parallelPoll(SimState& s, int board) {
  spendBytes(s, board, 1);  // the response byte takes a handshake's time
  std::uint8_t response = 0;
  const SimTime now = s.clock.now();
  forEachPowered(s, board, [&](BusInstrument& i) {
    const auto config = i.device->parallelPollConfig();
    // An instrument answers when its ist equals the configured sense: bit 3 with sense true and
    // ist true adds 0x08. The range check skips the -1 that stands for no configuration.
    if (config && config->first >= 0 && config->first < 8 && i.device->individualStatus(now) == config->second)
      response = static_cast<std::uint8_t>(response | (1u << config->first));
  });
  return response;
}

}  // namespace orvane::sim
