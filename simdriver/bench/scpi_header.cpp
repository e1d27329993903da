#include "simdriver/bench/scpi_header.h"

namespace orvane::sim {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

struct NodeForms {
  std::string shortForm, longForm;
  bool suffixOne = false;  // written with the suffix 1, which may be left out
};

// Both forms of one node as written, or nullopt when its capitals and small
// letters are mixed in another way than "VOLTage" or "CHANnel2".
std::optional<NodeForms> nodeForms(std::string_view node) {
  bool hasUpper = false, hasLower = false;
  for (char c : node) {
    hasUpper = hasUpper || isUpper(c);
    hasLower = hasLower || isLower(c);
  }
  if (!hasUpper || !hasLower) return NodeForms{upper(node), upper(node)};
  std::size_t at = 0;
  while (at < node.size() && isUpper(node[at])) ++at;
  const std::size_t shortEnd = at;
  while (at < node.size() && isLower(node[at])) ++at;
  const std::size_t longEnd = at;
  while (at < node.size() && isDigit(node[at])) ++at;
  if (shortEnd == 0 || at != node.size()) return std::nullopt;
  const std::string suffix(node.substr(longEnd));
  return NodeForms{std::string(node.substr(0, shortEnd)) + suffix, upper(node.substr(0, longEnd)) + suffix,
                   suffix == "1"};
}

}  // namespace

std::optional<ScpiHeader> ScpiHeader::parse(std::string_view written, std::string* problem) {
  auto fault = [problem](std::string reason) -> std::optional<ScpiHeader> {
    if (problem) *problem = std::move(reason);
    return std::nullopt;
  };
  ScpiHeader header;
  if (!written.empty() && written.back() == '?') {
    header.query_ = true;
    written.remove_suffix(1);
  }
  bool inBrackets = false;
  bool anyRequired = false;
  std::string node;
  // Ends the node being read; false when it is not written in the notation.
  auto endNode = [&]() {
    if (node.empty()) return true;
    const auto forms = nodeForms(node);
    if (!forms) return false;
    header.nodes_.push_back({forms->shortForm, forms->longForm, inBrackets, forms->suffixOne});
    anyRequired = anyRequired || !inBrackets;
    node.clear();
    return true;
  };
  const auto badNode = [&] {
    return fault("node '" + node + "' must be its short form in capitals and the rest in small letters");
  };
  for (const char c : written) {
    if (c != ':' && c != '[' && c != ']') {
      node += c;
      continue;
    }
    if (!endNode()) return badNode();
    if (c == '[' && inBrackets) return fault("'[' inside brackets");
    if (c == ']' && !inBrackets) return fault("']' without '['");
    if (c != ':') inBrackets = c == '[';
  }
  if (inBrackets) return fault("'[' without ']'");
  if (!endNode()) return badNode();
  if (!anyRequired) return fault("no node outside brackets");
  return header;
}

bool ScpiHeader::matches(std::string_view received) const {
  if (query_ != (!received.empty() && received.back() == '?')) return false;
  if (query_) received.remove_suffix(1);
  if (!received.empty() && received.front() == ':') received.remove_prefix(1);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = received.find(':', start);
    parts.push_back(received.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return matchFrom(0, parts, 0);
}

bool ScpiHeader::matchFrom(std::size_t node, const std::vector<std::string_view>& parts, std::size_t part) const {
  if (node == nodes_.size()) return part == parts.size();
  const Node& n = nodes_[node];
  if (n.optional && matchFrom(node + 1, parts, part)) return true;
  if (part == parts.size()) return false;
  return n.accepts(parts[part]) && matchFrom(node + 1, parts, part + 1);
}

bool ScpiHeader::Node::accepts(std::string_view received) const {
  const std::string given = upper(received);
  if (given == shortForm || given == longForm) return true;
  // The numeric suffix 1 is the default: SOURce1 answers to SOUR as well.
  if (!suffixOne) return false;
  const std::string_view bare(given);
  return bare == std::string_view(shortForm).substr(0, shortForm.size() - 1) ||
         bare == std::string_view(longForm).substr(0, longForm.size() - 1);
}

std::vector<std::string> ScpiHeader::spellings() const {
  std::vector<std::string> spelled;
  for (const bool longForms : {false, true}) {
    for (const bool withOptional : {false, true}) {
      std::string text;
      for (const Node& n : nodes_) {
        if (n.optional && !withOptional) continue;
        if (!text.empty()) text += ':';
        text += longForms ? n.longForm : n.shortForm;
      }
      if (query_) text += '?';
      spelled.push_back(std::move(text));
    }
  }
  return spelled;
}

bool ScpiHeader::overlaps(const ScpiHeader& other) const {
  for (const std::string& spelled : other.spellings())
    if (matches(spelled)) return true;
  for (const std::string& spelled : spellings())
    if (other.matches(spelled)) return true;
  return false;
}

}  // namespace orvane::sim
