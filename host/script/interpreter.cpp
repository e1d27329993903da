// The interpreter's lasting state: the top-level variables, and a run.
#include <algorithm>

#include "host/script/interpreter_parts.h"
#include "host/script/words.h"
#include "platform/process.h"

namespace orvane::script {

Interpreter::Interpreter(const std::vector<host::RegisteredClass>& classes, std::ostream& out)
    : classes_(classes), out_(out) {}

Interpreter::~Interpreter() { clear(); }

void Interpreter::keepRoutines(Program& program) {
  if (&program != resolved_) return;
  resolved_ = nullptr;
  for (std::unique_ptr<Routine>& routine : program.routines) {
    knownRoutines_[lowerCase(routine->name)] = routine.get();
    keptRoutines_.push_back(std::move(routine));
  }
  program.routines.clear();
}

void Interpreter::clear() {
  // By name; no variable's value depends on another's.
  for (auto& [name, variable] : topLevel_) *variable = Variable();
  topLevel_.clear();
  // Their bodies point at the variables just let go.
  knownRoutines_.clear();
  keptRoutines_.clear();
  topLevelStorage_.clear();
}

std::vector<Interpreter::VariableInfo> Interpreter::variables() const {
  std::vector<VariableInfo> result;
  for (const auto& [key, variable] : topLevel_)
    result.push_back({variable->name, variable->declaredType.type, variable->declaredType.objectClass});
  return result;
}

bool Interpreter::run(const Program& program) {
  loopDepth_ = 0;
  // A quarter of the stack below here, and 256 KiB at least, stays for what runs unchecked.
  static thread_local const std::uintptr_t limit = platform::stackLimit();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  constexpr std::uintptr_t kLeast = 256 * 1024;
  stackFloor_ = limit == 0 || here <= limit ? 0 : limit + std::max(kLeast, (here - limit) / 4);
  resolved_ = nullptr;
  ErrorsBeforeRun errors;
  resolve(program, errors);
  checkTypes(program, errors);
  errors.throwAll();
  resolved_ = &program;
  const Flow flow = runBlock(program.statements, false);
  return flow != Flow::ExitScript;
}

}  // namespace orvane::script
