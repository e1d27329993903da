/*
 * Turns the candidates for a word into an edit of the line. tabEdit measures how much they share,
 * ignoring case, then either replaces the typed word or has candidateColumns lay them out for a
 * listing.
 */
#include "host/interactive/tab_completion.h"

#include <cctype>

namespace orvane::host {
namespace {

// The widest a listed line may be: a console of 80 columns, with room left.
constexpr std::size_t kListWidth = 78;

bool sameIgnoringCase(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

std::vector<std::string> candidateColumns(const std::vector<std::string>& candidates) {
  std::vector<std::string> lines(1);
  for (const std::string& candidate : candidates) {
    // The 2 counts the blanks that follow. A candidate wider than the limit still goes whole on a
    // line of its own.
    if (!lines.back().empty() && lines.back().size() + candidate.size() + 2 > kListWidth) lines.emplace_back();
    lines.back() += candidate + "  ";
  }
  return lines;
}

std::optional<platform::TabEdit> tabEdit(std::string_view beforeCursor, const platform::Completion& completion) {
  const std::vector<std::string>& candidates = completion.candidates;
  if (candidates.empty() || completion.wordStart > beforeCursor.size()) return std::nullopt;
  const std::size_t typed = beforeCursor.size() - completion.wordStart;
  // Starts at the whole first candidate and only shrinks: with "read" and "ready" after a typed
  // "re", common ends at 4, so "read" goes in.
  std::size_t common = candidates.front().size();
  for (const std::string& candidate : candidates) {
    std::size_t i = 0;
    while (i < common && i < candidate.size() && sameIgnoringCase(candidate[i], candidates.front()[i])) ++i;
    common = i;
  }
  platform::TabEdit edit;
  if (candidates.size() == 1 || common > typed) {
    edit.erase = typed;
    edit.insert = candidates.front().substr(0, candidates.size() == 1 ? std::string::npos : common);
  } else {
    edit.listing = candidateColumns(candidates);
  }
  return edit;
}

}  // namespace orvane::host
