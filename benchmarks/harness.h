// A small benchmark harness: a figure and its baseline timed in the same
// process, in alternating rounds, so that both see the same machine state.
//
// Each round times one batch of each; a row reports the medians per
// operation, the median of the rounds' ratios, and the spread of those
// ratios (half the distance between their quartiles, relative to the median).
// Rows go to standard output as tab-separated lines starting with "row".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane::benchmark {

// Keeps results alive so that the compiler cannot drop the work.
inline volatile std::uintptr_t sink = 0;

struct Settings {
  int rounds = 15;
  double batchSeconds = 0.004;  // the figure's batch is sized to take about this long
  bool quick = false;           // one round of a few operations: checks that the code runs
};

// Reads --quick from the command line; other arguments are left to the program.
Settings settingsFrom(int argc, char** argv);

// One line of the table: what, its time, what it is compared with, the baseline's time.
void printRow(const std::string& what, double nanoseconds, const std::string& baselineWhat, double baselineNanoseconds,
              double ratio, double spread, const std::string& note = "");

struct Comparison {
  double figure = 0;         // ns per operation, median over the rounds
  double baseline = 0;       // ns per operation, median over the rounds
  double ratio = 0;          // median of figure / baseline per round
  double spread = 0;         // relative half interquartile range of the ratios
  double extra = 0;          // median of figure - baseline per round, ns
  double spreadOfExtra = 0;  // relative half interquartile range of those differences
};

namespace detail {
using Clock = std::chrono::steady_clock;
Comparison summarise(const double* figure, const double* baseline, int rounds);

template <class F>
double timeBatch(F& operation, long count) {
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) operation();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

// Operations per batch so that one batch takes about `seconds`.
template <class F>
long calibrate(F& operation, double seconds) {
  long count = 1;
  for (;;) {
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) operation();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= seconds / 8 || count >= (1L << 30)) {
      const double perOperation = elapsed / static_cast<double>(count);
      const double wanted = seconds / (perOperation > 0 ? perOperation : 1e-9);
      return wanted < 1 ? 1 : static_cast<long>(wanted);
    }
    count *= 4;
  }
}
}  // namespace detail

// Times `figure` and `baseline` in alternating rounds, each with as many
// operations as fill the batch time.
template <class F, class B>
Comparison compare(const Settings& settings, F figure, B baseline) {
  constexpr int kMostRounds = 64;
  const int rounds = settings.quick ? 1 : (settings.rounds < kMostRounds ? settings.rounds : kMostRounds);
  const long figureCount = settings.quick ? 3 : detail::calibrate(figure, settings.batchSeconds);
  const long baselineCount = settings.quick ? 3 : detail::calibrate(baseline, settings.batchSeconds);
  double figureTimes[kMostRounds];
  double baselineTimes[kMostRounds];
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first, so neither always follows the other.
    if (round % 2 == 0) {
      figureTimes[round] = detail::timeBatch(figure, figureCount);
      baselineTimes[round] = detail::timeBatch(baseline, baselineCount);
    } else {
      baselineTimes[round] = detail::timeBatch(baseline, baselineCount);
      figureTimes[round] = detail::timeBatch(figure, figureCount);
    }
  }
  return detail::summarise(figureTimes, baselineTimes, rounds);
}

template <class F, class B>
Comparison compareAndPrint(const Settings& settings, const std::string& what, F figure, const std::string& baselineWhat,
                           B baseline, const std::string& note = "") {
  const Comparison result = compare(settings, figure, baseline);
  printRow(what, result.figure, baselineWhat, result.baseline, result.ratio, result.spread, note);
  return result;
}

}  // namespace orvane::benchmark
