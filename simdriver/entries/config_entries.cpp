// Opening descriptors and their settings: ibdev, ibfind, ibonl, ibconfig,
// ibask and the single-setting calls, each of which leaves the previous
// setting in iberr.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "drivercore/options.h"
#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"
#include "simdriver/entries/transfers.h"

namespace orvane::sim::entries {
namespace {
using namespace gpib;

// ibconfig and every call that changes one setting.
std::int32_t configure(Call& c, Unit* u, std::int32_t code, std::int32_t value) {
  const core::OptionRule* rule = core::optionRule(code, u->isBoard);
  if (rule == nullptr) return c.fail(u, EARG);
  const std::optional<std::int32_t> accepted = core::acceptedValue(*rule, value);
  if (!accepted) return c.fail(u, EARG);
  const std::int32_t before = u->option(code);
  if (u->isBoard && code == IbcSRE) {
    if (!u->option(IbcSC)) return c.fail(u, ESAC);
    if (!c.needs(u, core::Capability::RemoteEnable)) return c.status();
    busOf(c.s, u->board).setRemoteEnable(u->board, *accepted != 0);
  }
  u->options[static_cast<std::size_t>(code)] = *accepted;
  return c.previous(u, before);
}

std::int32_t configureOne(std::int32_t ud, std::int32_t code, std::int32_t v, Call::Kind kind = Call::Kind::Any) {
  Call c;
  Unit* u = c.unit(ud, kind);
  return u ? configure(c, u, code, v) : c.status();
}

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can become.
std::string lowered(const char* text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s;
}

// IbcSendLLO on a board in charge: opening a device sends LLO.
bool sendsLockout(SimState& s, int board) { return boardUnit(s, board).option(IbcSendLLO) && boardOf(s, board).cic; }

// Before a device opens: ECAP when it would send LLO over a bus that cannot.
bool canOpenOn(Call& c, int board) {
  return !sendsLockout(c.s, board) || c.needsOnBoard(board, core::Capability::LocalLockout);
}

Unit* openDevice(SimState& s, int board, Address a, std::int32_t tmo, std::int32_t eot, std::int32_t eos) {
  for (std::size_t n = kFirstDeviceUnit; n < s.units.size(); ++n) {
    Unit& u = s.units[n];
    if (u.open) continue;
    // IbcSendLLO: putting a device online locks out its front panel. First,
    // so that a failure leaves no descriptor open.
    if (sendsLockout(s, board)) busOf(s, board).sendCommands(board, &LLO, 1);
    u = Unit{};
    u.open = true;
    u.board = board;
    u.options[IbcPAD] = a.pad;
    u.options[IbcSAD] = a.sad;
    resetUnitOptions(u, false);
    u.options[IbcTMO] = tmo;
    u.options[IbcEOT] = eot != 0 ? 1 : 0;
    core::setEos(u.options, eos);
    u.openedWith = u.options;
    return &u;
  }
  return nullptr;
}

// Valid only for a pointer into s.units, since the descriptor is the distance from its first
// element.
std::int32_t udOf(const SimState& s, const Unit* u) { return static_cast<std::int32_t>(u - s.units.data()); }

// Opening a board, or a device on it, brings an offline board back online.
void onlineAgain(SimState& s, std::int32_t board) {
  // An index out of range is ignored here and left for the caller's own check to report.
  if (board >= 0 && board < kBoardCount && !boardOf(s, board).online) bringOnline(s, board);
}

}  // namespace

std::int32_t ibdev(DriverInt boardIndex, DriverInt pad, DriverInt sad, DriverInt tmo, DriverInt eot, DriverInt eos) {
  Call c;
  onlineAgain(c.s, boardIndex);
  const int board = c.board(boardIndex);
  if (board < 0) return -1;
  if (!validPrimary(pad) || !validSecondary(sad) || tmo < 0 || tmo >= kTimeoutCodes || !core::validEos(eos)) {
    c.failBoard(board, EARG);
    return -1;
  }
  if (!canOpenOn(c, board)) return -1;
  Unit* u = openDevice(c.s, board, {pad, sad}, tmo, eot, eos);
  if (u == nullptr) {
    c.failBoard(board, EDVR);
    return -1;
  }
  c.ok(u);
  return udOf(c.s, u);
}

std::int32_t ibfindA(DriverText name) {
  Call c;
  if (name == nullptr) {
    c.fail(nullptr, EARG);
    return -1;
  }
  const std::string wanted = lowered(name);
  for (int b = 0; b < kBoardCount; ++b) {
    if (wanted != "gpib" + std::to_string(b)) continue;
    onlineAgain(c.s, b);
    Unit* u = c.unit(b, Call::Kind::Board);
    if (u == nullptr) return -1;
    resetBoardOptions(c.s, b);
    c.ok(u);
    return b;
  }
  for (const BusInstrument& i : c.s.instruments) {
    const InstrumentConfig& config = i.device->config();
    if (i.board < 0 || lowered(config.name.c_str()) != wanted) continue;
    onlineAgain(c.s, i.board);
    if (!canOpenOn(c, i.board)) return -1;
    Unit* u = openDevice(c.s, i.board, {config.primaryAddress, config.secondaryAddress}, T10s, 1, 0);
    if (u == nullptr) break;
    c.ok(u);
    return udOf(c.s, u);
  }
  c.fail(nullptr, EDVR);
  return -1;
}

std::int32_t ibonl(DriverInt ud, DriverInt v) {
  Call c;
  if (ud < 0 || ud >= kUnitCount || !c.s.units[static_cast<std::size_t>(ud)].open) return c.fail(nullptr, EDVR);
  Unit& u = c.s.units[static_cast<std::size_t>(ud)];
  abortAsync(c.s, c.lock(), u);
  Board& b = boardOf(c.s, u.board);
  if (u.isBoard) {
    if (v == 0) {
      // Every operation on the board ends with it, its devices' too: offline,
      // nothing could stop them later. Offline first, so that none begins meanwhile.
      b.online = false;
      for (Unit& unit : c.s.units)
        if (unit.open && unit.board == u.board) abortAsync(c.s, c.lock(), unit);
      return c.okBoard(u.board);
    }
    bringOnline(c.s, u.board);
    return c.ok(&u);
  }
  // Closing always closes, on a board offline too.
  if (v == 0) {
    u.open = false;
    return c.ok(&u);
  }
  if (!b.online) return c.fail(nullptr, ENEB);
  u.options = u.openedWith;
  return c.ok(&u);
}

std::int32_t ibconfig(DriverInt ud, DriverInt option, DriverInt value) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  return configure(c, u, option, value);
}

std::int32_t ibask(DriverInt ud, DriverInt option, DriverOut32 value) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Any, true);
  if (u == nullptr) return c.status();
  if (value == nullptr) return c.fail(u, EARG);
  if (option == IbaSerialNumber && u->isBoard) {
    *value = serialNumberOf(u->board);
  } else if (option == IbaBNA && !u->isBoard) {
    *value = u->board;
  } else if (core::optionRule(option, u->isBoard) != nullptr) {
    *value = u->option(option);
  } else {
    return c.fail(u, EARG);
  }
  return c.ok(u);
}

std::int32_t ibpad(DriverInt ud, DriverInt v) { return configureOne(ud, IbcPAD, v); }
std::int32_t ibsad(DriverInt ud, DriverInt v) { return configureOne(ud, IbcSAD, v); }
std::int32_t ibtmo(DriverInt ud, DriverInt v) { return configureOne(ud, IbcTMO, v); }
std::int32_t ibeot(DriverInt ud, DriverInt v) { return configureOne(ud, IbcEOT, v); }

std::int32_t ibeos(DriverInt ud, DriverInt v) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  if (!core::validEos(v)) return c.fail(u, EARG);
  const std::int32_t before = core::eosWord(u->options);
  core::setEos(u->options, v);
  return c.previous(u, before);
}

// These settings belong to a board; a device descriptor is refused with EARG by the lookup.
std::int32_t ibrsc(DriverInt ud, DriverInt v) { return configureOne(ud, IbcSC, v, Call::Kind::Board); }
std::int32_t ibsre(DriverInt ud, DriverInt v) { return configureOne(ud, IbcSRE, v, Call::Kind::Board); }
std::int32_t ibist(DriverInt ud, DriverInt v) { return configureOne(ud, IbcIst, v, Call::Kind::Board); }
std::int32_t ibdma(DriverInt ud, DriverInt v) { return configureOne(ud, IbcDMA, v, Call::Kind::Board); }
std::int32_t ibrsv(DriverInt ud, DriverInt v) { return configureOne(ud, IbcRsv, v, Call::Kind::Board); }

std::int32_t ibppc(DriverInt ud, DriverInt v) {
  Call c;
  Unit* u = c.unit(ud);
  if (u == nullptr) return c.status();
  if (!(v == 0 || (v >= PPE && v <= 0x7F))) return c.fail(u, EARG);
  const std::int32_t before = u->option(IbcPPC);
  if (!u->isBoard) {
    if (!boardOf(c.s, u->board).cic) return c.fail(u, ECIC);
    if (!c.needs(u, core::Capability::ParallelPoll)) return c.status();
    std::vector<std::uint8_t> bytes{UNL};
    const auto talk = talkCommand(boardAddress(c.s, u->board));
    const auto listen = listenCommands(u->address());
    bytes.insert(bytes.end(), talk.begin(), talk.end());
    bytes.insert(bytes.end(), listen.begin(), listen.end());
    bytes.push_back(PPC);
    bytes.push_back(static_cast<std::uint8_t>(v == 0 ? PPD : v));
    busOf(c.s, u->board).sendCommands(u->board, bytes.data(), bytes.size());
  }
  u->options[IbcPPC] = v;
  return c.previous(u, before);
}

// Only the board changes; the device keeps its address and settings and from then on means the
// instrument at that address on the new board.
std::int32_t ibbnaA(DriverInt ud, DriverText name) {
  Call c;
  Unit* u = c.unit(ud, Call::Kind::Device);
  if (u == nullptr) return c.status();
  if (name == nullptr) return c.fail(u, EARG);
  const std::string wanted = lowered(name);
  for (int b = 0; b < kBoardCount; ++b) {
    if (wanted != "gpib" + std::to_string(b)) continue;
    if (!boardOf(c.s, b).online) return c.fail(u, ENEB);
    const std::int32_t before = u->board;
    u->board = b;
    return c.previous(u, before);
  }
  return c.fail(u, EARG);
}

// Locks the whole board, even when called with a device descriptor. It checks the descriptor
// itself because Call::unit would answer ELCK at once where this call may have to wait.
std::int32_t iblck(DriverInt ud, DriverInt v, DriverInt lockWaitTime, DriverOut32 /*reserved*/) {
  Call c;
  if (ud < 0 || ud >= kUnitCount || !c.s.units[static_cast<std::size_t>(ud)].open) return c.fail(nullptr, EDVR);
  Unit& u = c.s.units[static_cast<std::size_t>(ud)];
  Board& b = boardOf(c.s, u.board);
  const auto self = std::this_thread::get_id();
  if (v == 0) {
    // An empty lockOwner compares unequal to any thread, so unlocking a board that nobody holds
    // also gives ELCK.
    if (b.lockOwner != self) return c.fail(&u, ELCK);
    b.lockOwner.reset();
    // Wakes threads waiting in iblck below, which test the owner again.
    c.s.changed.notify_all();
    return c.ok(&u);
  }
  if (v != 1) return c.fail(&u, EARG);
  // The owner may lock again without waiting, but locks are not counted: one unlock frees the
  // board.
  if (b.lockOwner && *b.lockOwner != self) {
    if (lockWaitTime == TIMMEDIATE || lockWaitTime == 0) return c.fail(&u, ELCK);
    // Another thread holds the interface: wait for it in real time, as a second process would.
    const auto free = [&] { return !b.lockOwner; };
    // Waiting releases the simulator's lock, without which the owner could not enter iblck to
    // unlock. A negative time counts as 0 milliseconds.
    if (lockWaitTime == TINFINITE) {
      c.s.changed.wait(c.lock().waitable(), free);
    } else if (!c.s.changed.wait_for(c.lock().waitable(), std::chrono::milliseconds(std::max(lockWaitTime, 0)), free)) {
      return c.fail(&u, ELCK);
    }
  }
  b.lockOwner = self;
  return c.ok(&u);
}

}  // namespace orvane::sim::entries
