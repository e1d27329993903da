/*
 * Cuts incoming bytes into the units of one message with a state machine fed a byte at a time.
 * feed answers true when the terminator ends the message; takeUnits then hands over the units and
 * resets everything for the next one. Past the size limit bytes are dropped and the overflow
 * flagged, but the state still advances, so the end of the message is found.
 */
#include "simdriver/bench/message_scanner.h"

namespace orvane::sim {

void MessageScanner::append(std::uint8_t byte) {
  if (size_ >= maxMessageBytes) {
    overflowed_ = true;
    return;
  }
  units_.back() += static_cast<char>(byte);
  ++size_;
}

bool MessageScanner::feedText(std::uint8_t byte) {
  state_ = State::Text;
  if (terminator_ && byte == *terminator_) return true;
  switch (byte) {
    case ';':
      if (size_ >= maxMessageBytes) {
        overflowed_ = true;
      } else {
        // The ';' is not stored but still counts, so a run of bare separators cannot add units
        // without limit.
        ++size_;
        units_.emplace_back();
      }
      return false;
    case '"': state_ = State::DoubleQuote; break;
    case '\'': state_ = State::SingleQuote; break;
    case '#': state_ = State::BlockStart; break;
    default: break;
  }
  append(byte);
  return false;
}

bool MessageScanner::feed(std::uint8_t byte) {
  started_ = true;
  bool digit = byte >= '0' && byte <= '9';
  switch (state_) {
    case State::Text: return feedText(byte);
    case State::DoubleQuote:
    case State::SingleQuote:
      // An unclosed quote must not keep the instrument listening for ever.
      if (terminator_ && byte == *terminator_) return true;
      append(byte);
      // A doubled quote closes the string and opens it again at once, so a ';' after it is still
      // data.
      if (byte == (state_ == State::DoubleQuote ? '"' : '\'')) state_ = State::Text;
      return false;
    case State::BlockStart:
      if (!digit) return feedText(byte);
      append(byte);
      if (byte == '0') {
        state_ = State::IndefiniteBlock;
      } else {
        lengthDigitsLeft_ = byte - '0';
        blockBytesLeft_ = 0;
        state_ = State::BlockLength;
      }
      return false;
    case State::BlockLength:
      if (!digit) return feedText(byte);
      append(byte);
      if (blockBytesLeft_ <= maxMessageBytes)
        blockBytesLeft_ = blockBytesLeft_ * 10 + static_cast<std::size_t>(byte - '0');
      // "#10" announces no data and goes straight back to text, because counting down from zero in
      // BlockData would wrap around.
      if (--lengthDigitsLeft_ == 0) state_ = blockBytesLeft_ == 0 ? State::Text : State::BlockData;
      return false;
    case State::BlockData:
      append(byte);
      if (--blockBytesLeft_ == 0) state_ = State::Text;
      return false;
    case State::IndefiniteBlock:
      append(byte);  // only EOI ends it
      return false;
  }
  return false;
}

std::vector<std::string> MessageScanner::takeUnits() {
  std::vector<std::string> units = std::move(units_);
  reset();
  return units;
}

void MessageScanner::reset() {
  state_ = State::Text;
  // append writes to the last unit, so one must exist even before the first byte.
  units_.assign(1, std::string());
  size_ = 0;
  lengthDigitsLeft_ = 0;
  blockBytesLeft_ = 0;
  started_ = false;
  overflowed_ = false;
}

std::optional<std::vector<std::string>> scanUnits(const std::string& bytes) {
  MessageScanner scanner(std::nullopt);
  for (char c : bytes) scanner.feed(static_cast<std::uint8_t>(c));
  if (scanner.overflowed()) return std::nullopt;
  return scanner.takeUnits();
}

}  // namespace orvane::sim
