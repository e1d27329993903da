// A Prologix GPIB-ETHERNET adapter in controller mode (or an AR488 in its
// place) with a bench's gpib0 instruments on its bus: the `++` commands, the
// escaping of data from the host, reads with their ends, in real time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simdriver/bench/instrument.h"

namespace orvane::sim {
struct SimState;
}

namespace orvane::benchtool {

enum class AdapterKind { Prologix, Ar488 };

class PrologixAdapter {
 public:
  PrologixAdapter(sim::Bench bench, AdapterKind kind);
  ~PrologixAdapter();
  PrologixAdapter(const PrologixAdapter&) = delete;
  PrologixAdapter& operator=(const PrologixAdapter&) = delete;

  // Bytes from the host, in any pieces, taken up to the end of the first
  // line among them: returns how many it took. What the adapter answers to
  // that line (a command's reply, instrument data) is appended to `reply`,
  // for the host to have before the next line is done.
  std::size_t hostBytes(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& reply);
  // A new host connection: a line the last one left unfinished is dropped;
  // the settings stay, as on the adapter.
  void newConnection();
  // A read in progress ends when `stop` is raised (null: none), so that the
  // server does not wait out a long time limit to end.
  void stopReadsOn(const std::atomic<bool>* stop) { stop_ = stop; }

  // The longest line kept; the rest of a longer command line is dropped,
  // and a longer data line goes to the instrument in pieces of this size.
  static constexpr std::size_t kLineLimit = 64 * 1024;

 private:
  struct Settings {
    int pad = 1;
    int sad = 0;  // 0 for none, else 96..126
    int autoRead = 0;
    bool eoi = true;
    int eos = 0;  // 0 CR LF, 1 CR, 2 LF, 3 none
    bool eotEnable = false;
    std::uint8_t eotChar = 0;
    int readTimeoutMs = 500;
    int status = 0;
    bool listenOnly = false;
  };
  enum class ReadEnd { Timeout, Eoi, Byte };

  void lineDone(std::vector<std::uint8_t>& reply);
  void command(const std::string& text, std::vector<std::uint8_t>& reply);
  void sendData(const std::vector<std::uint8_t>& data, bool lineEnds);
  void read(ReadEnd end, std::uint8_t byte, std::vector<std::uint8_t>& reply);
  void changed();
  // The instrument at `pad`/`sad` on the bus now; null when none answers there.
  sim::Instrument* device(int pad, int sad);
  void answer(const std::string& text, std::vector<std::uint8_t>& reply) const;

  std::unique_ptr<sim::SimState> state_;
  AdapterKind kind_;
  Settings settings_;
  Settings saved_;
  bool saveConfig_ = true;
  // The line from the host being received.
  std::vector<std::uint8_t> line_;
  bool escaped_ = false;
  bool unescapedStart_ = true;  // the line's bytes so far are unescaped '+' (a command begins "++")
  bool overflowed_ = false;     // a command line went past the limit
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace orvane::benchtool
