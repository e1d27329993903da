// Reads the [[fault]] tables of a bench file or of a fault file.
#pragma once

#include <string>
#include <vector>

#include "simdriver/bench/bench_reading.h"
#include "simdriver/bench/fault_table.h"

namespace orvane::sim {

// The faults of `root`, each checked: its kind, the instrument (one of
// `instruments`, compared without case) or board it names, its trigger and
// the keys that fit its kind.
std::vector<FaultTable> readFaultTables(bench_reading::Faults& faults, const toml::table& root, const std::string& file,
                                        const std::vector<std::string>& instruments);

// The instrument names a bench file's tables give, read or not.
std::vector<std::string> instrumentNamesOf(const toml::table& root);

}  // namespace orvane::sim
