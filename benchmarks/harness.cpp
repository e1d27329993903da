/*
 * Turns the per-round times collected by the templates in the header into one result, and prints
 * results as table rows. summarise pairs the figure and baseline of each round before taking
 * medians, so a slow spell that hits both largely cancels out of the ratio. The statistics helpers
 * sort copies, which leaves the rounds in their original pairing.
 */
#include "benchmarks/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane::benchmark {
namespace {

// Needs at least one value. An even count averages the middle two: 1, 2, 4, 10 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value at fraction q of the sorted values, interpolated.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  // Four values at q 0.25 give position 0.75, three quarters of the way from the first to the
  // second.
  const double at = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  // Keeps the upper neighbour inside the array when there is one value or q is 1.
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

}  // namespace

Settings settingsFrom(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--quick") == 0) settings.quick = true;
  return settings;
}

void printRow(const std::string& what, double nanoseconds, const std::string& baselineWhat, double baselineNanoseconds,
              double ratio, double spread, const std::string& note) {
  std::printf("row\t%s\t%.1f ns\t%s\t%.1f ns\t%.2f\t%.0f%%\t%s\n", what.c_str(), nanoseconds, baselineWhat.c_str(),
              baselineNanoseconds, ratio, spread * 100, note.c_str());
  std::fflush(stdout);
}

namespace detail {

Comparison summarise(const double* figure, const double* baseline, int rounds) {
  std::vector<double> figures(figure, figure + rounds);
  std::vector<double> baselines(baseline, baseline + rounds);
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) ratios.push_back(baseline[i] > 0 ? figure[i] / baseline[i] : 0);
  Comparison result;
  result.figure = median(figures);
  result.baseline = median(baselines);
  result.ratio = median(ratios);
  // Quartiles 1.9 and 2.1 around a median of 2 give 0.05, which printRow shows as 5%.
  result.spread = result.ratio > 0 ? (quantile(ratios, 0.75) - quantile(ratios, 0.25)) / 2 / result.ratio : 0;
  std::vector<double> differences;
  for (int i = 0; i < rounds; ++i) differences.push_back(figure[i] - baseline[i]);
  result.extra = median(differences);
  result.spreadOfExtra =
      result.extra > 0 ? (quantile(differences, 0.75) - quantile(differences, 0.25)) / 2 / result.extra : 0;
  return result;
}

}  // namespace detail
}  // namespace orvane::benchmark
