// What passes between the program and each instrument, assembled as the
// instrument does: a message runs up to the input terminator or EOI (a
// block inside it is data), a response up to END, the EOS byte or a short
// read, and a new message throws the rest of an unread response away. The
// recording session feeds it the bytes of each call; the inference gets
// whole messages and the responses paired with the queries they answer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchtool/bench_inference.h"
#include "simdriver/bench/message_scanner.h"

namespace orvane::benchtool {

class Conversations {
 public:
  explicit Conversations(BenchInference& inference) : inference_(inference) {}

  // Bytes written to the instrument; `eoi` when EOI came with the last of them.
  void write(const DeviceAddress& address, const std::string& bytes, bool eoi, std::size_t line);
  // A piece of a response; `ended` when the read ended it (END, its EOS byte, fewer bytes than asked, an error).
  void read(const DeviceAddress& address, const std::string& piece, bool ended, ResponseEnd end,
            std::int64_t tookMicros, std::size_t line);
  // A read that got nothing before its time limit: no response came, or no more of one.
  void timedOut(const DeviceAddress& address, std::size_t line);
  // A device clear: the instrument empties its input and drops the unread response.
  void cleared(const DeviceAddress& address);
  // A write or read whose data the recording does not hold whole.
  void lost(const DeviceAddress& address, bool written);
  // The end of the recording: what is still unanswered stays so.
  void finish();

 private:
  struct Device {
    sim::MessageScanner scanner{std::uint8_t{'\n'}};  // the bench's input terminator
    std::string response;                             // the pieces read so far
    Asked asked;                                      // the message the next response answers
    std::size_t line = 0;                             // of that message
  };

  Device& at(const DeviceAddress& address);
  void beginMessage(const DeviceAddress& address, Device& device, std::size_t line);
  void settle(const DeviceAddress& address, Device& device, bool timedOut);

  BenchInference& inference_;
  std::map<DeviceAddress, Device> devices_;
};

}  // namespace orvane::benchtool
