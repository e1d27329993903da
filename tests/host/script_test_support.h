// Runs a script against the fake class in-process and collects what it did.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "host/script/call_report.h"
#include "host/script/interpreter.h"
#include "host/script/parser.h"
#include "tests/host/fake_class.h"

namespace orvane::testing {

struct ScriptOutcome {
  std::string output;
  std::string error;                       // "file:line:column: reason", or empty
  std::vector<std::string> furtherErrors;  // found before the run with it
  std::string report;                      // the call reports, when asked for
  std::size_t stringsAliveAfter = 0;
};

inline ScriptOutcome runFakeScript(const std::string& source, bool withReport = false,
                                   script::Interpreter::Limits limits = {}) {
  const auto& classes = fakeClasses();
  ScriptOutcome outcome;
  std::ostringstream out, report;
  {
    script::Interpreter interpreter(classes, out);
    script::CallReporter reporter(interpreter, report, false);
    if (withReport) interpreter.setObserver(&reporter);
    interpreter.setLimits(limits);
    try {
      interpreter.run(script::parseProgram(source, "t.rbs"));
    } catch (const script::ScriptError& error) {
      outcome.error = error.describe();
      for (const script::ScriptError& further : error.further()) outcome.furtherErrors.push_back(further.describe());
    }
  }
  outcome.output = out.str();
  outcome.report = report.str();
  outcome.stringsAliveAfter = host::HostRuntime::instance().liveStrings();
  return outcome;
}

}  // namespace orvane::testing
