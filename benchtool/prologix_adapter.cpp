/*
 * Plays a GPIB network adapter in front of a simulated bus. Bytes from the host are gathered into
 * lines by hostBytes; lineDone runs a line that starts with an unescaped ++ as an adapter command
 * and sends other lines as data to the addressed instrument, with a read after it when auto is on.
 * These steps share settings_, and saved_ is the copy that ++rst returns to. Sending, reading and
 * bus commands take the bus lock and let due faults happen before they look an instrument up.
 */
#include "benchtool/prologix_adapter.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <sstream>
#include <thread>

#include "simdriver/bus/bus_state.h"

namespace orvane::benchtool {
namespace {

constexpr std::uint8_t kCr = 13, kLf = 10, kEsc = 27;

const char* const kPrologixVersion = "Prologix GPIB-ETHERNET Controller version 01.06.06.00";
const char* const kAr488Version = "AR488 GPIB controller, ver. 0.51.18, 26/02/2023";

const char* const kHelp =
    "++addr [PAD [SAD]]  the instrument addressed\r\n"
    "++auto [0|1]        read after each write\r\n"
    "++clr               selected device clear\r\n"
    "++eoi [0|1]         EOI with the last byte sent\r\n"
    "++eos [0|1|2|3]     CR LF, CR, LF or nothing appended to data sent\r\n"
    "++eot_enable [0|1]  the ++eot_char after a byte read with EOI\r\n"
    "++eot_char [N]      that character\r\n"
    "++ifc               interface clear\r\n"
    "++llo               local lockout\r\n"
    "++loc               go to local\r\n"
    "++lon [0|1]         listen-only (device mode only: no effect here)\r\n"
    "++mode [1]          controller mode (the only one)\r\n"
    "++read [eoi|N]      read until timeout, EOI or character N\r\n"
    "++read_tmo_ms [N]   the read's time limit\r\n"
    "++rst               the saved settings again\r\n"
    "++savecfg [0|1]     save the settings as they change\r\n"
    "++spoll [PAD [SAD]] serial poll\r\n"
    "++srq               the SRQ line\r\n"
    "++status [N]        status byte (device mode only: no effect here)\r\n"
    "++trg [PAD [SAD] ...] group execute trigger\r\n"
    "++ver               the version\r\n";

const char* const kAr488Help =
    "++dcl               device clear of every device\r\n"
    "++findlstn          the addresses where a device listens\r\n"
    "++ren [0|1]         the REN line\r\n";

// A decimal number, whole text; false for anything else.
bool number(const std::string& text, int& value) {
  // Nine characters at most keep the value within an int. A minus sign is accepted, so callers
  // check the range themselves.
  if (text.empty() || text.size() > 9) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool validSecondary(int sad) { return sad >= 96 && sad <= 126; }

// The address list of ++trg and ++spoll: PAD, each optionally followed by a SAD.
bool addresses(const std::vector<std::string>& words, std::vector<std::pair<int, int>>& list) {
  // Word 0 is the command's name. "5 96 7" gives (5, 96) and (7, 0); a secondary that comes first,
  // or a second one after the same PAD, fails. On false the list may be partly filled.
  for (std::size_t i = 1; i < words.size(); ++i) {
    int value = 0;
    if (!number(words[i], value)) return false;
    if (validSecondary(value) && !list.empty() && list.back().second == 0) list.back().second = value;
    else if (value >= 0 && value <= 30) list.emplace_back(value, 0);
    else return false;
  }
  return true;
}

// 0x60..0x7E as the bench writes secondaries; 96..126 as the adapter does: the same numbers.
bool sameAddress(const sim::InstrumentConfig& config, int pad, int sad) {
  return config.primaryAddress == pad && config.secondaryAddress == sad;
}

}  // namespace

PrologixAdapter::PrologixAdapter(sim::Bench bench, AdapterKind kind)
    : state_(std::make_unique<sim::SimState>()), kind_(kind) {
  sim::SimState& s = *state_;
  // Reads wait in real time, so the simulated clock has to run along with it for output to become
  // ready meanwhile.
  s.clock.setRealTime(true);
  const sim::BusLock lock(s);
  sim::installBench(s, lock, std::move(bench));
  // The adapter starts out addressed to the first instrument on board 0; with none there, the
  // default address stays.
  for (const sim::BusInstrument& i : s.instruments)
    if (i.board == 0) {
      settings_.pad = i.device->config().primaryAddress;
      settings_.sad = i.device->config().secondaryAddress;
      break;
    }
  if (kind_ == AdapterKind::Ar488) settings_.readTimeoutMs = 1200;
  // Taken last, so that ++rst before any save returns to these starting values, the address and
  // the AR488 time limit included.
  saved_ = settings_;
}

PrologixAdapter::~PrologixAdapter() = default;

// Forgets only a half-received line; settings and instruments carry over. lineDone uses it between
// lines as well.
void PrologixAdapter::newConnection() {
  line_.clear();
  escaped_ = false;
  unescapedStart_ = true;
  overflowed_ = false;
}

// Takes bytes up to and including the first line end and returns how many it used, so the caller
// has to come back with the rest. An unfinished line stays in line_ for the next call.
std::size_t PrologixAdapter::hostBytes(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& reply) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    // ESC makes the next byte plain data, be it CR, LF, ESC or +. The flag is a member because the
    // two bytes may arrive in separate calls.
    if (!escaped_ && b == kEsc) {
      escaped_ = true;
      continue;
    }
    // CR LF ends the line at the CR; the LF then ends an empty line, which sends nothing.
    if (!escaped_ && (b == kCr || b == kLf)) {
      lineDone(reply);
      return i + 1;
    }
    // The first two bytes alone decide: + + starts a command, while ESC + + is data.
    if (line_.size() < 2) unescapedStart_ = unescapedStart_ && !escaped_ && b == '+';
    escaped_ = false;
    if (line_.size() >= kLineLimit) {
      if (unescapedStart_) {
        // The rest of a command that is too long is swallowed, and lineDone then drops it rather
        // than run it cut short.
        overflowed_ = true;
        continue;
      }
      // Data as long as this goes on in pieces; the line's end adds the terminator.
      sendData(line_, false);
      line_.clear();
      // line_ is short again, so the check of the first two bytes runs anew. False here keeps a
      // later piece that happens to begin with ++ from being taken for a command.
      unescapedStart_ = false;
    }
    line_.push_back(b);
  }
  return count;
}

void PrologixAdapter::lineDone(std::vector<std::uint8_t>& reply) {
  const bool isCommand = unescapedStart_ && line_.size() >= 2;
  // Read before newConnection resets it, as isCommand is.
  const bool overflowed = overflowed_;
  std::vector<std::uint8_t> line;
  line.swap(line_);
  newConnection();
  if (isCommand) {
    if (!overflowed) command(std::string(line.begin() + 2, line.end()), reply);
    return;
  }
  if (line.empty()) return;  // an empty line sends nothing
  sendData(line, true);
  // Follows each data line, query or not, so with auto on a line that brings no response can hold
  // the host up for the whole time limit.
  if (settings_.autoRead != 0) read(ReadEnd::Eoi, 0, reply);
}

void PrologixAdapter::answer(const std::string& text, std::vector<std::uint8_t>& reply) const {
  reply.insert(reply.end(), text.begin(), text.end());
  reply.push_back(kCr);
  reply.push_back(kLf);
}

// Null when no powered instrument on board 0 has this address. Callers hold the bus lock, and read
// looks the device up anew on each pass, since a fault may have changed things in between.
sim::Instrument* PrologixAdapter::device(int pad, int sad) {
  sim::SimState& s = *state_;
  for (sim::BusInstrument& i : s.instruments)
    if (i.board == 0 && i.powered() && sameAddress(i.device->config(), pad, sad)) return i.device.get();
  return nullptr;
}

void PrologixAdapter::changed() {
  if (saveConfig_) saved_ = settings_;
}

void PrologixAdapter::sendData(const std::vector<std::uint8_t>& data, bool lineEnds) {
  sim::SimState& s = *state_;
  const sim::BusLock lock(s);
  s.faults.tick(s, lock);
  std::vector<std::uint8_t> bytes = data;
  if (lineEnds) {
    // 0 appends CR LF, 1 only CR, 2 only LF and 3 nothing.
    if (settings_.eos == 0 || settings_.eos == 1) bytes.push_back(kCr);
    if (settings_.eos == 0 || settings_.eos == 2) bytes.push_back(kLf);
  }
  sim::Instrument* d = device(settings_.pad, settings_.sad);
  if (d == nullptr || s.boards[0].busError || d->config().talkOnly) return;  // no listener: the bytes go nowhere
  d->setRemote(true);
  // EOI goes with the end of the line; a piece from the middle of a long line carries neither
  // terminator nor EOI.
  d->receive(bytes, lineEnds && settings_.eoi, s.clock.now());
}

// Moves pending output to `reply` until the end condition or the time limit. Timeout goes on past
// EOI, Eoi stops at it, and Byte stops after the given byte but not at EOI. Pending output is
// taken before the limit is looked at, so a limit of 0 still returns what is waiting.
void PrologixAdapter::read(ReadEnd end, std::uint8_t byte, std::vector<std::uint8_t>& reply) {
  sim::SimState& s = *state_;
  const sim::BusLock lock(s);
  const auto limit = std::chrono::milliseconds(settings_.readTimeoutMs);
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool asked = false;
  for (;;) {
    s.faults.tick(s, lock);
    sim::Instrument* d = device(settings_.pad, settings_.sad);
    const bool talks = d != nullptr && !s.boards[0].busError && !d->config().listenOnly;
    const sim::SimTime now = s.clock.now();
    if (talks) {
      const std::vector<std::uint8_t>& pending = d->pendingOutput(now);
      if (!pending.empty()) {
        std::size_t n = pending.size();
        bool found = false;
        if (end == ReadEnd::Byte) {
          const auto at = std::find(pending.begin(), pending.end(), byte);
          found = at != pending.end();
          // The byte itself is taken too: in "12,34" byte 44 is found at index 2, so 3 bytes go
          // and "34" stays for the next read.
          if (found) n = static_cast<std::size_t>(at - pending.begin()) + 1;
        }
        // True only when this piece reaches the end of the output; worked out before consumeOutput
        // takes the bytes away.
        const bool withEoi = n == pending.size() && d->endsWithEoi();
        reply.insert(reply.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        d->consumeOutput(n);
        if (withEoi && settings_.eotEnable) reply.push_back(settings_.eotChar);
        if (found || (withEoi && end == ReadEnd::Eoi)) return;
        // The AR488 counts its time limit from the last byte.
        if (kind_ == AdapterKind::Ar488) deadline = std::chrono::steady_clock::now() + limit;
        continue;
      }
      // Happens at most once in a read, and not when the device already has output on its way.
      if (!asked && !d->outputReadyAt()) d->readWithoutQuery(now);
      asked = true;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    // stop_ may be null. It is looked at before each sleep, and a sleep lasts about 50 ms at most,
    // so a stop is noticed soon.
    if (left <= std::chrono::steady_clock::duration::zero() || (stop_ != nullptr && stop_->load())) return;
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(left);
    // Sleeps no longer than until the output is due: with 300 ms left and output due in 20 ms, it
    // is 20 ms. A due time already past counts as zero.
    if (talks)
      if (const std::optional<sim::SimTime> ready = d->outputReadyAt())
        wait = std::min(wait, std::chrono::microseconds(std::max<sim::SimTime>(*ready - now, 0)));
    // Faults by time may begin meanwhile: look again at least every 50 ms.
    wait = std::min(wait, std::chrono::microseconds(50'000));
    std::this_thread::sleep_for(wait);
  }
}

void PrologixAdapter::command(const std::string& text, std::vector<std::uint8_t>& reply) {
  std::vector<std::string> words;
  {
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
  }
  if (words.empty()) return;
  std::string name = words[0];
  // Only ASCII letters change, so the result does not depend on the locale.
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  sim::SimState& s = *state_;
  // For a setting, no argument asks for its value; for an action such as ++clr it means to carry
  // it out.
  const bool query = words.size() == 1;
  int value = 0;
  const bool hasValue = words.size() == 2 && number(words[1], value);

  // A setting of 0/1 (or a range), queried without an argument.
  auto setting = [&](auto& field, int low, int high) {
    // A value out of range, or one that is not a number, leaves the setting as it is and gives no
    // reply.
    if (query) answer(std::to_string(static_cast<int>(field)), reply);
    else if (hasValue && value >= low && value <= high) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(value);
      changed();
    }
  };
  auto withBus = [&](auto&& action) {
    const sim::BusLock lock(s);
    s.faults.tick(s, lock);
    action(s.clock.now());
  };

  if (name == "addr") {
    if (query) {
      std::string address = std::to_string(settings_.pad);
      if (settings_.sad != 0) {
        address += ' ';  // piece by piece: GCC 12 at -O3 takes a sum of strings here for an overlapping copy
        address += std::to_string(settings_.sad);
      }
      answer(address, reply);
      return;
    }
    std::vector<std::pair<int, int>> list;
    // "5 96" is one device with its secondary, while "5 7" makes a list of two and is ignored.
    // Without a secondary, the old one is set to 0.
    if (words.size() <= 3 && addresses(words, list) && list.size() == 1) {
      settings_.pad = list[0].first;
      settings_.sad = list[0].second;
      changed();
    }
  } else if (name == "auto") {
    setting(settings_.autoRead, 0, 1);
  } else if (name == "eoi") {
    setting(settings_.eoi, 0, 1);
  } else if (name == "eos") {
    setting(settings_.eos, 0, 3);
  } else if (name == "eot_enable") {
    setting(settings_.eotEnable, 0, 1);
  } else if (name == "eot_char") {
    setting(settings_.eotChar, 0, 255);
  } else if (name == "read_tmo_ms") {
    setting(settings_.readTimeoutMs, kind_ == AdapterKind::Ar488 ? 0 : 1, kind_ == AdapterKind::Ar488 ? 32000 : 3000);
  } else if (name == "mode") {
    // Controller mode only: asking for device mode changes nothing.
    if (query) answer("1", reply);
  } else if (name == "lon") {
    setting(settings_.listenOnly, 0, 1);
  } else if (name == "status") {
    setting(settings_.status, 0, 255);
  } else if (name == "savecfg") {
    if (query) answer(saveConfig_ ? "1" : "0", reply);
    else if (hasValue && (value == 0 || value == 1)) {
      // Turning saving on stores the present settings at once; turning it off keeps the last
      // stored ones for ++rst.
      saveConfig_ = value == 1;
      if (saveConfig_) saved_ = settings_;
    }
  } else if (name == "rst") {
    // saveConfig_ is held apart from the settings, so it stays as it was.
    settings_ = saved_;
  } else if (name == "ver") {
    if (query) answer(kind_ == AdapterKind::Ar488 ? kAr488Version : kPrologixVersion, reply);
  } else if (name == "help") {
    const std::string help = std::string(kHelp) + (kind_ == AdapterKind::Ar488 ? kAr488Help : "");
    // Added without answer(), because each help line already has its CR LF.
    reply.insert(reply.end(), help.begin(), help.end());
  } else if (name == "read") {
    // Without an argument EOI does not end the read. A number is the byte to stop after, so 10
    // reads up to and including LF.
    if (query) read(ReadEnd::Timeout, 0, reply);
    else if (words.size() == 2 && (words[1] == "eoi" || words[1] == "EOI")) read(ReadEnd::Eoi, 0, reply);
    else if (hasValue && value >= 0 && value <= 255) read(ReadEnd::Byte, static_cast<std::uint8_t>(value), reply);
  } else if (name == "clr") {
    if (query)
      withBus([&](sim::SimTime now) {
        if (sim::Instrument* d = device(settings_.pad, settings_.sad)) d->deviceClear(now);
      });
  } else if (name == "trg") {
    // Without arguments the addressed device is triggered. A list of up to 15 is triggered under
    // one lock and with the same time, and an address with no device is passed over.
    std::vector<std::pair<int, int>> list;
    if (query) list.emplace_back(settings_.pad, settings_.sad);
    else if (!addresses(words, list) || list.size() > 15) return;
    withBus([&](sim::SimTime now) {
      for (const auto& [pad, sad] : list)
        if (sim::Instrument* d = device(pad, sad)) d->trigger(now);
    });
  } else if (name == "spoll") {
    std::vector<std::pair<int, int>> list;
    if (query) list.emplace_back(settings_.pad, settings_.sad);
    else if (!addresses(words, list) || list.size() != 1) return;
    withBus([&](sim::SimTime now) {
      // A device that does not answer gives no status byte, as the adapter's poll times out.
      if (sim::Instrument* d = device(list[0].first, list[0].second))
        if (!d->config().listenOnly) answer(std::to_string(d->serialPoll(now)), reply);
    });
  } else if (name == "srq") {
    if (query)
      withBus([&](sim::SimTime now) {
        // The devices share one line, so a single request, or a line stuck by itself, is enough
        // for a 1.
        bool line = s.boards[0].srqStuck;
        for (sim::BusInstrument& i : s.instruments)
          if (i.board == 0 && i.powered() && i.device->requestingService(now)) line = true;
        answer(line ? "1" : "0", reply);
      });
  } else if (name == "loc") {
    if (query)
      withBus([&](sim::SimTime) {
        if (sim::Instrument* d = device(settings_.pad, settings_.sad)) d->setRemote(false);
      });
  } else if (name == "llo") {
    if (query)
      withBus([&](sim::SimTime) {
        for (sim::BusInstrument& i : s.instruments)
          if (i.board == 0 && i.powered()) i.device->setLockout(true);
      });
  } else if (name == "ifc") {
    // Interface clear unaddresses every device; the instruments keep their state.
  } else if (kind_ == AdapterKind::Ar488 && name == "dcl") {
    // For the other adapter kind this name and the two below match no branch, so they are ignored
    // like unknown commands.
    if (query)
      withBus([&](sim::SimTime now) {
        for (sim::BusInstrument& i : s.instruments)
          if (i.board == 0 && i.powered()) i.device->deviceClear(now);
      });
  } else if (kind_ == AdapterKind::Ar488 && name == "ren") {
    if (hasValue && (value == 0 || value == 1))
      withBus([&](sim::SimTime) {
        for (sim::BusInstrument& i : s.instruments)
          if (i.board == 0 && i.powered()) {
            i.device->setRemote(value == 1);
            // Dropping REN also ends the lockout, and raising it again does not bring the lockout
            // back.
            if (value == 0) i.device->setLockout(false);
          }
      });
  } else if (kind_ == AdapterKind::Ar488 && name == "findlstn") {
    if (query)
      withBus([&](sim::SimTime) {
        // Listeners at 5 and at 9 with secondary 96 give "5 9 96"; primaries end at 30, so a
        // number from 96 up belongs to the one before it. With no listener the answer is an empty
        // line.
        std::string found;
        for (sim::BusInstrument& i : s.instruments) {
          const sim::InstrumentConfig& c = i.device->config();
          if (i.board != 0 || !i.powered() || c.talkOnly || s.boards[0].busError) continue;
          if (!found.empty()) found += ' ';
          found += std::to_string(c.primaryAddress);
          // Appended piece by piece: GCC 12 at -O3 takes a sum of strings here for an overlapping copy.
          if (c.secondaryAddress != 0) {
            found += ' ';
            found += std::to_string(c.secondaryAddress);
          }
        }
        answer(found, reply);
      });
  }
  // Anything else, and a known command with arguments it does not take, is ignored.
}

}  // namespace orvane::benchtool
