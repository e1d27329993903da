// Bytes as a script: through the host's lexer, parser and interpreter,
// against the class on the simulated bus, with a step limit so that loops
// end and a longest String so that memory does too. After each call the
// status properties follow the driver's status; after each input every
// string is released exactly once, none twice.
//
// Within the documented limits: the script runs with orvane-host's own call
// checks, which stop a call whose send count exceeds its String, whose
// address list has no NOADDR inside its MemoryBlock or whose result block is
// too small, and keep the String of each asynchronous operation until it has
// ended. Files of ibrdf and ibwrtf stay in a scratch folder: the target works
// there and refuses a file name with a folder in it.
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "fuzz/class_under_test.h"
#include "fuzz/sim_session.h"
#include "host/checks/call_checks.h"
#include "host/script/interpreter.h"
#include "host/script/parser.h"

namespace {

using namespace orvane;

constexpr const char* kTarget = "script";
constexpr script::Interpreter::Limits kLimits{.steps = 2000, .stringBytes = 8192};

host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

// The host's checks, a scratch folder for files, and the status rule after each call.
class Guard : public script::CallGuard {
 public:
  explicit Guard(fuzz::StatusRules& status) : status_(status) {}

  void beforeCall(const script::GuardedCall& call) override {
    const auto& parameters = call.method->declaration.parameters;
    for (std::size_t i = 0; i < parameters.size() && i < call.words.size(); ++i) {
      if (parameters[i].name != "flname") continue;
      const std::string_view name = runtime().bytes(reinterpret_cast<abi::HostString>(call.words[i]));
      if (name.find_first_of("/\\") != std::string_view::npos || name == "..")
        throw script::ScriptError(call.position, "the fuzz target keeps files in its scratch folder");
    }
    checks.beforeCall(call);
  }

  void afterCall(const script::GuardedCall& call) override {
    checks.afterCall(call);
    if (runtime().invalidReleases() != 0)
      fuzz::fault(kTarget, call.method->declaration.name + " released a string twice");
    status_.check(call.method->declaration.name);
  }

  host::CallChecks checks;

 private:
  fuzz::StatusRules& status_;
};

fuzz::ClassUnderTest* underTest = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::useSimulatedTime();
  underTest = &fuzz::ClassUnderTest::get(kTarget);
  // Strings the module builds are no longer than those the script may compute.
  fuzz::hostFaults().largestString = static_cast<std::int32_t>(kLimits.stringBytes);
  char folder[] = "/tmp/orvane-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) fuzz::fault(kTarget, "no scratch folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const std::size_t stringsBefore = runtime().liveStrings();
  fuzz::StatusRules status(kTarget, *underTest);
  {
    std::ostream discarded(nullptr);
    script::Interpreter interpreter(underTest->classes(), discarded);
    Guard guard(status);
    interpreter.setGuard(&guard);
    interpreter.setLimits(kLimits);
    {
      fuzz::SimSession session;
      try {
        interpreter.run(script::parseProgram(source, "fuzz.rbs"));
      } catch (const script::ScriptError&) {
        // The script's own mistake, or a call the checks stopped: a defined end.
      }
      guard.checks.finish();  // stops what the script never waited for, as orvane-host does
    }
    interpreter.clear();
  }
  if (runtime().invalidReleases() != 0) fuzz::fault(kTarget, "a string was released twice");
  if (runtime().liveStrings() != stringsBefore) fuzz::fault(kTarget, "strings left after the script's end");
  return 0;
}
