// Reading a fuzzer's input as a stream of choices. Past the end every
// choice is 0, so each input means one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace orvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  // 0 .. count-1; 0 when count is 0.
  std::size_t below(std::size_t count) {
    if (count == 0) return 0;
    const std::size_t value = count <= 256 ? byte() : (std::size_t{byte()} << 8 | byte());
    return value % count;
  }
  std::int32_t word32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return static_cast<std::int32_t>(value);
  }
  // An integer argument: mostly the edges a count or mode meets, sometimes any.
  std::int32_t integer() {
    constexpr std::int32_t kEdges[] = {0,
                                       1,
                                       2,
                                       3,
                                       -1,
                                       -2,
                                       4,
                                       7,
                                       8,
                                       15,
                                       16,
                                       17,
                                       30,
                                       31,
                                       32,
                                       255,
                                       256,
                                       0x7FFF,
                                       0x8000,
                                       0xFFFF,
                                       0x10000,
                                       1 << 20,
                                       std::numeric_limits<std::int32_t>::max(),
                                       std::numeric_limits<std::int32_t>::min()};
    const std::uint8_t choice = byte();
    if (choice < 128) return kEdges[choice % std::size(kEdges)];
    if (choice < 224) return static_cast<std::int8_t>(byte());
    return word32();
  }
  // Up to `most` bytes, as they come.
  std::string bytes(std::size_t most) {
    const std::size_t count = below(most + 1);
    const std::size_t available = size_ - std::min(at_, size_);
    const std::size_t taken = count < available ? count : available;
    std::string text(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A broken rule: the fuzzer reports the abort with its reproducer.
[[noreturn]] inline void fault(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s target: %s\n", target, what.c_str());
  std::abort();
}

}  // namespace orvane::fuzz
