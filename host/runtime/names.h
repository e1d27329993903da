// Names in the host's language compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::host {

// ASCII folding: the programs run in the "C" locale, where tolower folds
// exactly A-Z, and this one is inline and needs no locale.
constexpr char foldedCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldedCase(a[i]) != foldedCase(b[i])) return false;
  return true;
}

// Hash and equality for tables keyed by names, so that a lookup by any
// spelling of a name needs no lower-cased copy of it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(foldedCase(c))) * 16777619u;
    return hash;
  }
};
struct SameName {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return sameNameIgnoringCase(a, b); }
};

}  // namespace orvane::host
