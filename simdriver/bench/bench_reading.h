// What the readers of a bench file's tables share: the faults found so far,
// and the checked reading of keys (strings, numbers, durations, headers,
// hex bytes), each failing with the line of the key and its reason.
#pragma once

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "simdriver/bench/instrument.h"

namespace orvane::sim::bench_reading {

struct Fault {
  int line;
  std::string reason;
};

// The faults found so far. A step that fails throws its fault; `attempt`
// keeps it and lets the reader go on with the next key or table.
class Faults {
 public:
  template <class Step>
  bool attempt(Step&& step) {
    try {
      step();
      return true;
    } catch (Fault& fault) {
      list.push_back(std::move(fault));
      return false;
    }
  }
  std::vector<Fault> list;
};

int lineOf(const toml::source_region& region);
[[noreturn]] void fail(const toml::node& where, std::string reason);
std::string lower(std::string text);
void checkKeys(Faults& faults, const toml::table& table, std::initializer_list<std::string_view> allowed,
               std::string_view what);
std::string text(const toml::node& node, std::string_view key);
std::int64_t integer(const toml::node& node, std::string_view key, std::int64_t min, std::int64_t max);
const toml::node* find(const toml::table& table, std::string_view key);
const toml::node& require(const toml::table& table, std::string_view key, std::string_view what);
// "250us", "20ms", "1.5s": simulated microseconds.
SimTime duration(const toml::node& node, std::string_view key);
// Short and long forms, optional nodes in brackets: "SYSTem:ERRor[:NEXT]?".
void checkNotation(const toml::node& node, std::string_view key, const std::string& header);
// The bytes of a string of hex digits, blanks ignored.
std::vector<std::uint8_t> hexBytes(const toml::node& node);
// gpib0 .. gpib3, in small letters.
bool validBoard(const std::string& board);
// [[key]] tables, or the fault that says how to write them.
const toml::array& tablesOf(const toml::node& node, std::string_view key);

// Guards and parses a file's text, then lets `read` read its tables: every
// fault, of the text, of the TOML or of a table, with the file and its line.
std::vector<BenchError> readTomlText(const std::string& text, const std::string& fileName, std::string_view what,
                                     const std::function<void(const toml::table&, Faults&)>& read);
// A file's bytes; false when it cannot be read.
bool readTextFile(const std::string& path, std::string& text);

}  // namespace orvane::sim::bench_reading
