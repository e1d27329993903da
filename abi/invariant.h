// Invariants the code relies on, stated where they hold. Builds with
// ORVANE_CHECK_INVARIANTS (the sanitizer, fuzz and dev builds) check them
// and stop at the first one broken; the release builds compile them out, so
// a shipped module never stops its host.
#pragma once

#if ORVANE_CHECK_INVARIANTS
#include <cstdio>
#include <cstdlib>

namespace orvane::abi {
[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}
}  // namespace orvane::abi

#define ORVANE_INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : ::orvane::abi::invariantBroken(#condition, __FILE__, __LINE__))
#else
// Still compiled, so that a condition cannot rot, but never evaluated.
#define ORVANE_INVARIANT(condition) static_cast<void>(sizeof(!(condition)))
#endif
