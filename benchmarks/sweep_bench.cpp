// Times a recorded sweep replayed: a bench with one dialogue for each of N
// distinct units ("VOLT 1" .. "VOLT N", as from-trace writes a sweep), then
// each unit sent once, answered by its own dialogue.
//   sweep_bench N     prints the seconds of the replay, without the load
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simdriver/bench/instrument.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sweep_bench N\n");
    return 2;
  }
  const unsigned long count = std::strtoul(argv[1], nullptr, 10);
  std::string text = "[[instrument]]\nname = \"psu\"\nprimary_address = 5\n";
  for (unsigned long i = 1; i <= count; ++i)
    text += "[[instrument.dialogue]]\nmessage = \"VOLT " + std::to_string(i) + "\"\n";
  std::optional<orvane::sim::BenchError> error;
  orvane::sim::Bench bench = orvane::sim::loadBench(text, "sweep.toml", &error);
  if (error || bench.instruments.empty()) {
    std::fprintf(stderr, "sweep_bench: %s\n", error ? orvane::sim::benchErrorText(*error).c_str() : "no instrument");
    return 1;
  }
  orvane::sim::Instrument& psu = *bench.instruments.front();
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long i = 1; i <= count; ++i) {
    const std::string unit = "VOLT " + std::to_string(i);
    psu.receive(std::vector<std::uint8_t>(unit.begin(), unit.end()), true, 0);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Every unit had its dialogue: none left an error.
  const std::string query = "SYST:ERR?";
  psu.receive(std::vector<std::uint8_t>(query.begin(), query.end()), true, 0);
  const std::vector<std::uint8_t>& answer = psu.pendingOutput(0);
  if (std::string(answer.begin(), answer.end()).rfind("0,", 0) != 0) {
    std::fprintf(stderr, "sweep_bench: a unit went unanswered\n");
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
