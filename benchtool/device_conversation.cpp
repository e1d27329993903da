#include "benchtool/device_conversation.h"

namespace orvane::benchtool {
namespace {

bool blankOrTerminator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Conversations::Device& Conversations::at(const DeviceAddress& address) { return devices_[address]; }

// The instrument drops a response still unread when a message begins (-410): what was read of
// it is all of it there is.
void Conversations::beginMessage(const DeviceAddress& address, Device& device, std::size_t line) {
  if (!device.response.empty()) {
    inference_.response(address, device.asked, device.response, {false, 0, false, true}, 0, line);
    device.response.clear();
    device.asked = Asked{};
  }
  settle(address, device, false);
}

// The message before gets no response.
void Conversations::settle(const DeviceAddress& address, Device& device, bool timedOut) {
  if (device.asked.message && !device.asked.queries.empty())
    inference_.unanswered(address, device.asked, timedOut, device.line);
  device.asked = Asked{};
}

void Conversations::write(const DeviceAddress& address, const std::string& bytes, bool eoi, std::size_t line) {
  Device& device = at(address);
  auto take = [&] {
    const bool overflowed = device.scanner.overflowed();
    device.asked = inference_.message(address, device.scanner.takeUnits(), overflowed, line);
    device.line = line;
  };
  if (bytes.empty() && eoi && device.scanner.endWithEoi()) take();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Blanks and terminators before any content make no message.
    if (!device.scanner.started() && blankOrTerminator(bytes[i])) continue;
    if (!device.scanner.started()) beginMessage(address, device, line);
    bool ended = device.scanner.feed(static_cast<std::uint8_t>(bytes[i]));
    if (!ended && eoi && i + 1 == bytes.size()) ended = device.scanner.endWithEoi();
    if (ended) take();
  }
}

void Conversations::read(const DeviceAddress& address, const std::string& piece, bool ended, ResponseEnd end,
                         std::int64_t tookMicros, std::size_t line) {
  Device& device = at(address);
  device.response += piece;
  if (!ended || device.response.empty()) return;
  inference_.response(address, device.asked, device.response, end, tookMicros, line);
  device.response.clear();
  device.asked = Asked{};
}

void Conversations::timedOut(const DeviceAddress& address, std::size_t line) {
  Device& device = at(address);
  if (device.response.empty()) settle(address, device, true);
  else read(address, "", true, ResponseEnd{}, 0, line);  // the response stopped coming: it ended without EOI
}

void Conversations::cleared(const DeviceAddress& address) {
  Device& device = at(address);
  device.scanner.reset();
  device.response.clear();
  settle(address, device, false);
}

void Conversations::lost(const DeviceAddress& address, bool written) {
  Device& device = at(address);
  device.response.clear();
  if (written) device.scanner.reset();  // neither the message nor where it ended is known
  settle(address, device, false);
  // A response read next answers a message the bench cannot know.
  if (written) device.asked = Asked{true, false, {}};
}

void Conversations::finish() {
  for (auto& [address, device] : devices_) settle(address, device, false);
}

}  // namespace orvane::benchtool
