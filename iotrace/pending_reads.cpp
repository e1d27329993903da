#include "iotrace/pending_reads.h"

#include <algorithm>

namespace orvane::iotrace {

std::uint64_t PendingReads::add(std::int32_t ud, const void* buffer, std::int64_t capacity) {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::uint64_t ticket = ++nextTicket_;
  reads_.push_back({ticket, ud, buffer, capacity});
  updateAny();
  return ticket;
}

std::optional<PendingReads::Read> PendingReads::take(std::uint64_t ticket) {
  return takeFirst([ticket](const Read& r) { return r.ticket == ticket; });
}

std::optional<PendingReads::Read> PendingReads::takeOldest(std::int32_t ud) {
  // Most calls that complete have no read outstanding: they take no lock.
  if (!any()) return std::nullopt;
  return takeFirst([ud](const Read& r) { return r.ud == ud; });
}

template <class Match>
std::optional<PendingReads::Read> PendingReads::takeFirst(Match match) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = std::find_if(reads_.begin(), reads_.end(), match);
  if (it == reads_.end()) return std::nullopt;
  const Read read = *it;
  reads_.erase(it);
  updateAny();
  return read;
}

std::optional<PendingReads::Read> PendingReads::takeEvery(std::int32_t ud) {
  std::optional<Read> oldest = takeOldest(ud);
  if (!oldest) return std::nullopt;
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(reads_, [&](const Read& r) { return r.ud == ud; });
  updateAny();
  return oldest;
}

void PendingReads::endAllOf(std::int32_t ud) {
  std::lock_guard<std::mutex> guard(mutex_);
  const bool device = isDevice(ud);
  std::erase_if(reads_, [&](const Read& r) {
    if (r.ud == ud) return true;
    if (device) return false;
    const std::optional<std::int32_t> board = boardOf(r.ud);
    return !board || *board == ud;
  });
  updateAny();
}

void PendingReads::opened(std::int32_t ud, std::optional<std::int32_t> board) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(devices_, [&](const Device& d) { return d.ud == ud; });
  if (board) devices_.push_back({ud, *board});
}

std::optional<std::int32_t> PendingReads::boardOf(std::int32_t ud) const {
  for (const Device& d : devices_)
    if (d.ud == ud) return d.board;
  return std::nullopt;
}

bool PendingReads::isDevice(std::int32_t ud) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const Device& d) { return d.ud == ud; });
}

}  // namespace orvane::iotrace
