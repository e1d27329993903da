// Runs parsed scripts against the classes a module registered.
#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/runtime/host_runtime.h"
#include "host/script/ast.h"
#include "host/script/values.h"

namespace orvane::script {

class ErrorsBeforeRun;

// What one call of a class method did, for the interactive report and --trace.
struct CallRecord {
  Position position;
  Instance* instance = nullptr;
  const host::RegisteredMethod* method = nullptr;
  std::vector<std::string> argumentTexts;  // as passed: values, or the BYREF variable's name
  std::optional<std::int32_t> result;
  struct Output {
    std::string parameter;
    std::string variable;
    bool isString = false;
    std::int32_t integer = 0;
    std::string bytes;
  };
  std::vector<Output> outputs;  // the BYREF variables after the call
};

// The reason of the error a statement stops with when interrupted.
inline constexpr const char* kInterruptedReason = "interrupted";

class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void afterCall(const CallRecord& call) = 0;
};

// A call of a class method as a guard sees it: the words the handler gets
// (an Integer's value, a String's or MemoryBlock's reference, the address
// of a BYREF variable) and, after the call, its Integer result.
struct GuardedCall {
  Position position;
  Instance* instance = nullptr;
  const host::RegisteredMethod* method = nullptr;
  std::span<const abi::Word> words;
  std::optional<std::int32_t> result;
};

// Sees every call of a class method around its handler; beforeCall may
// refuse a call with a ScriptError before it reaches the module.
class CallGuard {
 public:
  virtual ~CallGuard() = default;
  virtual void beforeCall(const GuardedCall& call) = 0;
  virtual void afterCall(const GuardedCall& call) = 0;
  // The String a variable holds is about to be replaced by an assignment;
  // may refuse it with a ScriptError.
  virtual void beforeReplacing(const Position& /*at*/, const std::string& /*variable*/, abi::HostString /*held*/) {}
};

class Interpreter {
 public:
  Interpreter(const std::vector<host::RegisteredClass>& classes, std::ostream& out);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  void setObserver(CallObserver* observer) { observer_ = observer; }
  void setGuard(CallGuard* guard) { guard_ = guard; }
  // When the flag is raised, the running statement stops with an error
  // "interrupted" and the flag is lowered.
  void setInterruptFlag(std::atomic<bool>* flag) { interrupt_ = flag; }
  // For a host running scripts it cannot trust to end (the fuzz target): the
  // script stops with an error after `steps` statements and loop rounds, or
  // when a String it computes is longer than `stringBytes`. 0: no limit.
  struct Limits {
    std::uint64_t steps = 0;
    std::size_t stringBytes = 0;
  };
  void setLimits(Limits limits) {
    limits_ = limits;
    steps_ = 0;
  }
  // Interactive: a bare value on a line of its own is printed, and a Dim at
  // the top level may declare a name again (a pasted example redeclares).
  void setInteractive(bool interactive) { interactive_ = interactive; }

  // Runs the statements in the lasting top-level scope. Throws ScriptError.
  // False when the script stopped with Exit.
  bool run(const Program& program);

  // Reads an Integer property of the instance, if its class has one of that name.
  std::optional<std::int32_t> readIntegerProperty(Instance& instance, std::string_view name);

  // The variables declared now, innermost scope last (for the prompt's
  // completion and hints).
  struct VariableInfo {
    std::string name;
    ValueType type = ValueType::Integer;
    const host::RegisteredClass* objectClass = nullptr;
  };
  std::vector<VariableInfo> variables() const;

  // Interactive: the Subs and Functions of a program run before (its
  // names found, whether or not its statements ended well) stay known to
  // the programs after it; a later one of the same name takes its place.
  void keepRoutines(Program& program);

  // Releases every variable of the top-level scope (the script's end).
  void clear();

 private:
  struct Variable;
  class Resolver;
  class TypeChecker;
  class Frame;
  struct RoutineCall;
  enum class Flow {
    Normal,
    ExitFor,
    ExitWhile,
    ExitDo,
    ExitLoop,
    ExitScript,
    ExitRoutine,
    ContinueFor,
    ContinueWhile,
    ContinueDo,
    ContinueLoop,
  };
  // Runs a loop's body once: true when the loop goes on; false when it ends,
  // with `result` the flow it passes outward (left as it is when the loop's
  // own Exit ended it).
  bool runLoopBody(const Statement& statement, Flow exit, Flow next, Flow* result);

  // Finds the variable of every name in the program and checks what can be
  // checked before it runs (scope_resolver.cpp).
  void resolve(const Program& program, ErrorsBeforeRun& errors);
  // Finds the type of every expression where it can be known before the
  // program runs, and stops at one that does not fit (type_checks.cpp).
  void checkTypes(const Program& program, ErrorsBeforeRun& errors) const;
  Flow runBlock(const Block& block, bool newScope);
  Flow runStatement(const Statement& statement);
  Flow runStatementKind(const Statement& statement);
  void pollInterrupt(const Statement& at);
  Flow runIf(const Statement& statement);
  Flow runFor(const Statement& statement);
  Flow runIntegerFor(const Statement& statement, Variable& counter);
  Flow runRealFor(const Statement& statement, Variable& counter);
  Flow runForEach(const Statement& statement);
  Flow runWhile(const Statement& statement);
  Flow runDo(const Statement& statement);
  Flow runSelect(const Statement& statement);
  Flow runReturn(const Statement& statement);
  void runDim(const Statement& statement);
  void runRedim(const Statement& statement);
  void runAssign(const Statement& statement);
  void runCallStatement(const Statement& statement);
  void runPrint(const Statement& statement);

  void countStep(const Statement& at);
  // Stops the script with an error at `at` before its calls and expressions use up the stack.
  template <class At>
  void checkStack(const At& at) const;
  Value withinLimits(const Expression& at, Value value) const;
  Value evaluate(const Expression& expression);
  Value evaluateName(const Expression& expression);
  Value evaluateCall(const Expression& expression);
  Value evaluateMember(const Expression& expression, bool asStatement);
  Value evaluateNew(const Expression& expression);
  Value evaluateUnary(const Expression& expression);
  Value evaluateBinary(const Expression& expression);
  Value callMethod(const Expression& call, Instance& instance, const host::RegisteredMethod& method, bool asStatement);
  Value callRoutine(const Expression& call, const Routine& routine);
  // The call's arguments given to the routine's parameters, and its body run,
  // leaving what it returned in returnValue_.
  void runRoutine(const Expression& call, const Routine& routine);
  // returnValue_ taken and made the Function's type (nothing for a Sub).
  Value routineResult(const Expression& call, const Routine& routine);
  Value readProperty(const Expression& at, Instance& instance, const host::RegisteredProperty& property);
  struct BlockPlace;
  BlockPlace placeInBlock(const Expression& member, MemoryBlockHolder& block);
  Value memoryBlockMember(const Expression& expression, MemoryBlockHolder& block);
  void assignMemoryBlockMember(const Expression& target, MemoryBlockHolder& block, const Value& value);
  // Append, Insert, Remove of an array (array_members.cpp).
  void arrayMember(const Expression& member, ArrayValue& array);
  Value& arrayElement(const Expression& call, ArrayValue& array);

  // A number made of literals, number variables and arithmetic, without
  // Values; false, having done nothing, when the expression has other parts.
  struct Number {
    bool isInteger = true;
    std::int32_t integer = 0;
    double real = 0;
    double asDouble() const { return isInteger ? integer : real; }
  };
  bool tryNumber(const Expression& expression, Number* result);
  bool tryInteger(const Expression& expression, std::int32_t* result);
  // A call of a Function whose result is a number, made without Values;
  // false, having done nothing, for any other expression.
  bool tryNumberCall(const Expression& call, Number* result);
  std::int32_t integerOf(const Expression& expression, std::string_view what);
  StringRef stringOf(const Expression& expression, std::string_view what);
  bool condition(const Expression& expression);

  Variable* variableAt(const VariableSlot& slot);
  Variable& variableFor(const Expression& nameExpression);
  // The instance of the variable `expression` names, lent without a new
  // reference: nothing a member does can assign a variable that holds an
  // object. Null when it is no such variable or holds Nil.
  Instance* lentInstance(const Expression& expression);
  void store(Variable& variable, Value value, const Expression& at);
  Value load(const Variable& variable) const;
  const host::RegisteredClass* findClass(std::string_view name) const;
  // The type a name and () stand for; null class for the built-in types. False when unknown.
  bool typeNamed(const std::string& name, bool isArray, TypeSpec* type) const;

  const std::vector<host::RegisteredClass>& classes_;
  std::ostream& out_;
  // The lasting top level: its declared variables by lower-case name, and
  // the storage of every top-level variable a program declares, so that
  // slots can point at them.
  std::map<std::string, Variable*> topLevel_;
  std::deque<Variable> topLevelStorage_;
  // The frames of the blocks being run, by nesting; [0] is not used.
  std::vector<std::vector<Variable>> frames_;
  std::uint32_t depth_ = 0;
  CallObserver* observer_ = nullptr;
  CallGuard* guard_ = nullptr;
  std::atomic<bool>* interrupt_ = nullptr;
  Limits limits_;
  std::uint64_t steps_ = 0;
  bool interactive_ = false;
  // Kept by keepRoutines: every one, as calls resolved earlier point at
  // them, and the latest of each lower-case name.
  std::vector<std::unique_ptr<Routine>> keptRoutines_;
  std::map<std::string, const Routine*> knownRoutines_;
  const Program* resolved_ = nullptr;  // the program whose names were found last
  int loopDepth_ = 0;
  // The Sub or Function running: its frames start above base_.
  std::uint32_t base_ = 0;
  int callDepth_ = 0;
  // Below this address the stack is left for what runs unchecked: module
  // calls, builtins, the error's own unwinding. 0: not known.
  std::uintptr_t stackFloor_ = 0;
  bool inRoutine_ = false;
  Value returnValue_;
};

}  // namespace orvane::script
