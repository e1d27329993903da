// Bytes from the host to the Prologix/AR488 emulator over the default
// bench: commands, data, escapes, long lines, in any mix. Every read the
// input asks for waits at most 1 ms (its time limit is set once and the
// input cannot change it). Afterwards the adapter still answers: ++ver is
// the last thing it sends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchtool/prologix_adapter.h"

namespace {

using orvane::benchtool::AdapterKind;
using orvane::benchtool::PrologixAdapter;

void feed(PrologixAdapter& adapter, const std::string& text, std::vector<std::uint8_t>& reply) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t taken = 0; taken < text.size();) {
    const std::size_t n = adapter.hostBytes(bytes + taken, text.size() - taken, reply);
    if (n == 0 || n > text.size() - taken) {
      std::fprintf(stderr, "prologix target: took %zu of %zu bytes\n", n, text.size() - taken);
      std::abort();
    }
    taken += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const AdapterKind kind = (data[0] & 1) != 0 ? AdapterKind::Ar488 : AdapterKind::Prologix;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  // The time limit stays 1 ms: an input that names it names something else.
  for (std::size_t at = 0; (at = input.find("tmo", at)) != std::string::npos; at += 3) input[at] = 'x';
  PrologixAdapter adapter(orvane::sim::defaultBench(), kind);
  std::vector<std::uint8_t> reply;
  feed(adapter, "++read_tmo_ms 1\n", reply);
  feed(adapter, input, reply);
  reply.clear();
  // An ESC the input ended with takes the first LF.
  feed(adapter, "\n\n++ver\n", reply);
  const std::string version(reply.begin(), reply.end());
  const std::string expected = kind == AdapterKind::Ar488 ? "AR488 GPIB controller" : "Prologix GPIB-ETHERNET";
  if (version.rfind(expected, 0) != 0 || version.size() < 2 || version.substr(version.size() - 2) != "\r\n") {
    std::fprintf(stderr, "prologix target: ++ver after the input answered '%s'\n", version.c_str());
    std::abort();
  }
  return 0;
}
