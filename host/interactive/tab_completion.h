// What Tab does with the candidates for the word before the cursor, the
// same for every line editor: one candidate, or the part that all of them
// share beyond what is typed, replaces the typed word; several that share
// no more are listed under the line, in columns.
#pragma once

#include <optional>
#include <string_view>

#include "platform/terminal.h"

namespace orvane::host {

// Nothing when there is no candidate.
std::optional<platform::TabEdit> tabEdit(std::string_view beforeCursor, const platform::Completion& completion);

// The candidates laid out in lines no wider than a console of 80 columns,
// each followed by two blanks.
std::vector<std::string> candidateColumns(const std::vector<std::string>& candidates);

}  // namespace orvane::host
