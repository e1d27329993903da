// A command or query header as instrument manuals write it:
// "MEASure:VOLTage:DC?", optional nodes in brackets ("SYSTem:ERRor[:NEXT]?").
// A node with capitals and small letters answers to its short form (the
// capitals) and its long form (all of it), a numeric suffix kept on both;
// a node in one case only answers to itself. A suffix 1 in the notation
// may be left out ("SOURce1": SOUR, SOUR1, SOURCE, SOURCE1). Received headers match in any
// case, with or without a leading ':'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sim {

class ScpiHeader {
 public:
  // The header, or nullopt with the reason in `problem`.
  static std::optional<ScpiHeader> parse(std::string_view written, std::string* problem);

  bool matches(std::string_view received) const;
  // Whether some received header matches both: tried on the short and the
  // long forms of each, with and without their optional nodes.
  bool overlaps(const ScpiHeader& other) const;
  // The short and the long forms, each with and without the optional nodes.
  std::vector<std::string> spellings() const;
  // The one received header (in capitals, without a leading ':') that this
  // header answers to, when it answers to that alone; nullopt otherwise.
  std::optional<std::string> onlySpelling() const;
  // The shortest spelling it answers to: short forms, no optional node.
  std::string shortSpelling() const;

 private:
  struct Node {
    std::string shortForm, longForm;  // in capitals
    bool optional = false;
    bool suffixOne = false;  // written with the numeric suffix 1
    bool accepts(std::string_view part) const;
  };
  std::string spelling(bool longForms, bool withOptional) const;

  std::vector<Node> nodes_;
  bool query_ = false;
};

}  // namespace orvane::sim
