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
  std::string node, previous;
  // Ends the node being read; false when it is not written in the notation.
  auto endNode = [&]() {
    if (node.empty()) return true;
    const auto forms = nodeForms(node);
    if (!forms) return false;
    header.nodes_.push_back({forms->shortForm, forms->longForm, inBrackets, forms->suffixOne});
    anyRequired = anyRequired || !inBrackets;
    previous = std::move(node);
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
    // Manuals print an optional suffix so, "OUTPut[1]"; as a node it would need the text "1".
    if (c == ']' && inBrackets && !node.empty() && node.find_first_not_of("0123456789") == std::string::npos)
      return fault("'[" + node + "]' is a numeric suffix, not a node: write it on its node ('" + previous + node +
                   "')");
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
    // Each part takes a node of its own: more parts than nodes cannot match.
    if (parts.size() > nodes_.size()) return false;
    start = colon + 1;
  }
  // reached[p]: the nodes so far can take the first p parts. One pass per
  // node, so optional nodes cost nodes x parts, not a try of every subset.
  std::vector<char> reached(parts.size() + 1, 0);
  reached[0] = 1;
  for (const Node& node : nodes_) {
    for (std::size_t p = parts.size(); p > 0; --p) {
      const bool takes = reached[p - 1] && node.accepts(parts[p - 1]);
      reached[p] = static_cast<char>(takes || (node.optional && reached[p]));
    }
    reached[0] = static_cast<char>(node.optional && reached[0]);
  }
  return reached[parts.size()] != 0;
}

std::optional<std::string> ScpiHeader::onlySpelling() const {
  std::string spelling;
  for (const Node& node : nodes_) {
    // A node ending in a digit is left out: it may answer without its suffix.
    if (node.optional || node.shortForm != node.longForm || isDigit(node.longForm.back())) return std::nullopt;
    if (!spelling.empty()) spelling += ':';
    spelling += node.longForm;
  }
  if (query_) spelling += '?';
  return spelling;
}

std::string ScpiHeader::shortSpelling() const { return spelling(false, false); }

std::string ScpiHeader::spelling(bool longForms, bool withOptional) const {
  std::string text;
  for (const Node& n : nodes_) {
    if (n.optional && !withOptional) continue;
    if (!text.empty()) text += ':';
    text += longForms ? n.longForm : n.shortForm;
  }
  if (query_) text += '?';
  return text;
}

bool ScpiHeader::Node::accepts(std::string_view part) const {
  const auto sameIgnoringCase = [part](std::string_view form) {
    if (form.size() != part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
      if (upper(part[i]) != form[i]) return false;
    return true;
  };
  if (sameIgnoringCase(shortForm) || sameIgnoringCase(longForm)) return true;
  // The numeric suffix 1 is the default: SOURce1 answers to SOUR as well.
  if (!suffixOne) return false;
  return sameIgnoringCase(std::string_view(shortForm).substr(0, shortForm.size() - 1)) ||
         sameIgnoringCase(std::string_view(longForm).substr(0, longForm.size() - 1));
}

std::vector<std::string> ScpiHeader::spellings() const {
  return {spelling(false, false), spelling(false, true), spelling(true, false), spelling(true, true)};
}

bool ScpiHeader::overlaps(const ScpiHeader& other) const {
  for (const std::string& spelled : other.spellings())
    if (matches(spelled)) return true;
  for (const std::string& spelled : spellings())
    if (other.matches(spelled)) return true;
  return false;
}

}  // namespace orvane::sim
