// Entries the class never calls: the calling thread's own status, and the
// wide-text, event, key and share-lock entries, which this bus does not offer.
#include "simdriver/entries/call.h"
#include "simdriver/entries/entries.h"

namespace orvane::sim::entries {
namespace {
std::int32_t noCapability() {
  Call c;
  return c.fail(nullptr, gpib::ECAP);
}
}  // namespace

// Calls too: they cost the driver's overhead and leave the status as it was.
std::int32_t ThreadIbsta() {
  Call c;
  return threadStatus().sta;
}
std::int32_t ThreadIberr() {
  Call c;
  return threadStatus().err;
}
std::int32_t ThreadIbcnt() {
  Call c;
  return threadStatus().cntl;
}
std::int32_t ThreadIbcntl() {
  Call c;
  return threadStatus().cntl;
}

std::int32_t ibbnaW(DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibdiag(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibevent(DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibeventx(DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibexpert(DriverWord, DriverWord, DriverWord, DriverWord) {
  noCapability();
  return -1;
}
std::int32_t ibfindW(DriverWord) {
  noCapability();
  return -1;
}
std::int32_t ibnotify(DriverWord, DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibpoke(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibrdfW(DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibrdkey(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibwrtfW(DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibwrtkey(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t iblockxA(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t iblockxW(DriverWord, DriverWord, DriverWord) { return noCapability(); }
std::int32_t ibunlockx(DriverWord) { return noCapability(); }
std::int32_t iblock(DriverWord) { return noCapability(); }
std::int32_t ibunlock(DriverWord) { return noCapability(); }

}  // namespace orvane::sim::entries
