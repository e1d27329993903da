// One function per command of orvane-trace; arguments[0] is the command's name.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvane::tracetool {

using CommandFunction = int (*)(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

struct TraceCommand {
  const char* name;
  const char* usage;  // "diff [-n N] A.jsonl B.jsonl"
  const char* help;   // what it does, lines indented by the table
  CommandFunction run;
};

int diffCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int viewCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int summaryCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orvane::tracetool
