// What a bench file says about one instrument: its configuration and the
// behaviour behind its messages. The loader fills it; SimulatedInstrument
// runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "simdriver/bench/dialogue_pattern.h"
#include "simdriver/bench/instrument.h"
#include "simdriver/bench/number_format.h"

namespace orvane::sim {

// A message unit answered with a response template ($0 the whole unit, $1..$9 captures).
struct Dialogue {
  std::string message;      // exact text, compared ignoring case; empty when `pattern` is used
  std::string patternText;  // the regular expression as written, for messages
  DialoguePattern pattern;  // matches the whole unit, ignoring case
  bool usesPattern = false;
  std::string response;               // may be empty: a command without response
  std::vector<std::string> sequence;  // instead of `response`: answered in turn, then again from the first
  bool hasResponse = false;
  SimTime duration = 0;  // an operation the message starts (response when it completes)
};

struct NumberSetting {
  double defaultValue = 0;
  std::optional<double> min;
  std::optional<double> max;
  NumberFormat format;
  std::string unit;  // in capitals: "V" takes 1.5 V, 1500mV; empty takes no suffix
};
struct BoolSetting {
  bool defaultValue = false;
};
struct ChoiceSetting {
  std::string defaultValue;
  std::vector<std::string> choices;
};

struct Property {
  std::string name;
  std::string setter;  // header of the command that sets it, or empty
  std::string getter;  // the query that answers it, or empty
  std::variant<NumberSetting, BoolSetting, ChoiceSetting> setting;
};

// A reading that follows a number setting of an instrument of the bench:
// gain * setting + offset, a uniform noise of +-noise from the instrument's
// seeded generator, kept within min .. max.
struct ReadingLink {
  std::string instrument;  // as the bench names it
  std::string property;    // the name of one of its number properties
  double gain = 1, offset = 0, noise = 0;
  std::optional<double> min, max;
  int line = 0;  // of `follows`, for the check of the names
};

struct Reading {
  std::string query;  // empty only for a talk-only instrument's output
  enum class Kind { Fixed, Sequence, Random, Follows } kind = Kind::Fixed;
  std::vector<double> values;  // Fixed: one; Sequence: the cycle; Random: min and max
  ReadingLink follows;         // Follows
  NumberFormat format;
  SimTime duration = 0;
};

struct BlockResponse {
  std::string query;
  std::string uploadHeader;  // "CURV": "CURV #..." replaces the data; empty when fixed
  std::vector<std::uint8_t> data;
  std::vector<std::vector<std::uint8_t>> sequence;  // more than one answer: in turn, until an upload
  SimTime duration = 0;
};

struct InstrumentModel {
  InstrumentConfig config;
  std::vector<Dialogue> dialogues;
  std::vector<Property> properties;
  std::vector<Reading> readings;
  std::vector<BlockResponse> blocks;
  SimTime triggerDuration = 0;            // a trigger (GET, *TRG) starts an operation this long
  int selfTestResult = 0;                 // the *TST? answer
  std::uint32_t seed = 1;                 // for random readings, so a bench repeats itself
  std::vector<std::uint8_t> statusBytes;  // the first serial polls answer these, in order
};

}  // namespace orvane::sim
