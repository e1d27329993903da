// Memory that ends at a page no access may touch: a read or write of one
// byte past its end faults at once, in every build (for tests that a reader
// stays within the bytes it was given).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::platform {

class GuardedBytes {
 public:
  // `size` bytes, the last one just before the guard page; throws std::bad_alloc.
  explicit GuardedBytes(std::size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orvane::platform
