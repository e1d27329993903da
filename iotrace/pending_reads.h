// The asynchronous reads (ibrda) a recorder follows, from their start to the
// call that ends them. ibrda leaves its buffer to the driver: the bytes the
// read brought are shown on the call that reports it complete, and the buffer
// is never looked at after the read has ended, since the program may free it
// then.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::iotrace {

class PendingReads {
 public:
  struct Read {
    std::uint64_t ticket = 0;
    std::int32_t ud = 0;
    const void* buffer = nullptr;
    std::int64_t capacity = 0;
  };
  // A read about to start, held from before the driver sees it, so that a
  // call on another thread that completes it finds it. Its ticket names it.
  std::uint64_t add(std::int32_t ud, const void* buffer, std::int64_t capacity);
  // The read of that ticket, if no other call has ended it: its start failed,
  // or completed at once.
  std::optional<Read> take(std::uint64_t ticket);
  // The oldest read of `ud`: a call on it reported the read complete.
  std::optional<Read> takeOldest(std::int32_t ud);
  // Ends every read of `ud` (ibstop), giving the oldest.
  std::optional<Read> takeEvery(std::int32_t ud);
  // Ends every read of `ud`, and, for a board's descriptor, of every device
  // on that board (ibonl of the one or the other); a device whose board is
  // not known counts as on every board.
  void endAllOf(std::int32_t ud);
  // A descriptor a call opened: a device on `board` (ibdev's, ibfind's found),
  // or none for a board or a descriptor whose board is not known.
  void opened(std::int32_t ud, std::optional<std::int32_t> board);

  // Whether any read is held, for a look without the lock.
  bool any() const { return any_.load(std::memory_order_acquire); }

 private:
  struct Device {
    std::int32_t ud;
    std::int32_t board;
  };
  template <class Match>
  std::optional<Read> takeFirst(Match match);                  // the oldest read that matches
  std::optional<std::int32_t> boardOf(std::int32_t ud) const;  // under mutex_
  bool isDevice(std::int32_t ud) const;                        // under mutex_
  void updateAny() { any_.store(!reads_.empty(), std::memory_order_release); }
  std::mutex mutex_;
  std::vector<Read> reads_;  // in the order they started
  std::vector<Device> devices_;
  std::uint64_t nextTicket_ = 0;
  std::atomic<bool> any_{false};
};

}  // namespace orvane::iotrace
