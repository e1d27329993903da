// Calls a handler by the host's calling contract: the instance, then one
// word per declared parameter. Every argument is one word, so a call by
// arity is exact on the platforms we build for.
#include "host/runtime/host_runtime.h"

namespace orvane::host {

abi::Word callHandler(abi::HandlerAddress handler, void* instance, std::span<const abi::Word> a) {
  using W = abi::Word;
  using F0 = W(ORVANE_HOST_CALL*)(void*);
  using F1 = W(ORVANE_HOST_CALL*)(void*, W);
  using F2 = W(ORVANE_HOST_CALL*)(void*, W, W);
  using F3 = W(ORVANE_HOST_CALL*)(void*, W, W, W);
  using F4 = W(ORVANE_HOST_CALL*)(void*, W, W, W, W);
  using F5 = W(ORVANE_HOST_CALL*)(void*, W, W, W, W, W);
  using F6 = W(ORVANE_HOST_CALL*)(void*, W, W, W, W, W, W);
  using F7 = W(ORVANE_HOST_CALL*)(void*, W, W, W, W, W, W, W);
  using F8 = W(ORVANE_HOST_CALL*)(void*, W, W, W, W, W, W, W, W);
  if (handler == nullptr) return 0;
  const HostRuntime::HandlerCallScope scope;
  switch (a.size()) {
    case 0: return reinterpret_cast<F0>(handler)(instance);
    case 1: return reinterpret_cast<F1>(handler)(instance, a[0]);
    case 2: return reinterpret_cast<F2>(handler)(instance, a[0], a[1]);
    case 3: return reinterpret_cast<F3>(handler)(instance, a[0], a[1], a[2]);
    case 4: return reinterpret_cast<F4>(handler)(instance, a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<F5>(handler)(instance, a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<F6>(handler)(instance, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return reinterpret_cast<F7>(handler)(instance, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8: return reinterpret_cast<F8>(handler)(instance, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    default: return 0;
  }
}

}  // namespace orvane::host
