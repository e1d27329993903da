// Two recordings compared call by call: a recording made on hardware and the
// recording of its replay on the simulated driver. Wall-clock times,
// durations, thread numbers and the numbers of descriptors do not count; a
// descriptor is known by the address it was opened for. Both recordings are
// read as streams, one call of each at a time.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

namespace orvane::tracetool {

struct DiffOutcome {
  std::size_t calls = 0;        // compared pairs, and the calls only one recording has
  std::size_t differences = 0;  // calls that differ
  std::size_t cut = 0;          // calls alike as far as both recorded their data, which both cut
  std::string problem;          // a recording is faulty ("NAME:LINE: reason"); nothing was decided
};

// Prints the first `maxShown` differing calls to `out`, then one summary line.
DiffOutcome diffRecordings(std::istream& a, const std::string& nameA, std::istream& b, const std::string& nameB,
                           std::size_t maxShown, std::ostream& out);

}  // namespace orvane::tracetool
