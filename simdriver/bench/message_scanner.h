// Splits the bytes an instrument receives into program messages and their
// units. Inside arbitrary blocks (#<n><len><bytes>, #0...) the terminator and
// ';' are data, so binary uploads arrive whole; inside quoted strings ';' is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sim {

class MessageScanner {
 public:
  static constexpr std::size_t maxMessageBytes = 1 << 20;

  explicit MessageScanner(std::optional<std::uint8_t> terminator) : terminator_(terminator) {}

  // True when this byte ended the message (the terminator is not kept).
  bool feed(std::uint8_t byte);
  // EOI came with the last byte fed: ends the message if one was begun.
  bool endWithEoi() { return started_; }

  bool started() const { return started_; }
  bool overflowed() const { return overflowed_; }
  // The units of the message that ended, raw (blocks byte for byte); starts the next message.
  std::vector<std::string> takeUnits();
  void reset();

 private:
  enum class State { Text, DoubleQuote, SingleQuote, BlockStart, BlockLength, BlockData, IndefiniteBlock };
  void append(std::uint8_t byte);
  bool feedText(std::uint8_t byte);

  std::optional<std::uint8_t> terminator_;
  State state_ = State::Text;
  std::vector<std::string> units_{std::string()};
  std::size_t size_ = 0;
  int lengthDigitsLeft_ = 0;
  std::size_t blockBytesLeft_ = 0;
  bool started_ = false;
  bool overflowed_ = false;
};

// The units of a whole message, or of a response joined the same way, split by
// the scanner's rules with no terminator: at ';' outside quoted strings and
// blocks. None when the bytes exceed what the scanner holds.
std::optional<std::vector<std::string>> scanUnits(const std::string& bytes);

}  // namespace orvane::sim
