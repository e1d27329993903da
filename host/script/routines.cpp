// Calling the script's own Subs and Functions.
#include "host/script/interpreter_parts.h"
#include "host/script/words.h"

namespace orvane::script {

// The caller's state, given back however the call ends.
struct Interpreter::RoutineCall {
  Interpreter& interpreter;
  std::uint32_t base;
  int loopDepth;
  bool inRoutine;
  explicit RoutineCall(Interpreter& i)
      : interpreter(i), base(i.base_), loopDepth(i.loopDepth_), inRoutine(i.inRoutine_) {
    interpreter.callDepth_++;
  }
  RoutineCall(const RoutineCall&) = delete;
  RoutineCall& operator=(const RoutineCall&) = delete;
  ~RoutineCall() {
    interpreter.base_ = base;
    interpreter.loopDepth_ = loopDepth;
    interpreter.inRoutine_ = inRoutine;
    interpreter.callDepth_--;
  }
};

Value Interpreter::callRoutine(const Expression& call, const Routine& routine) {
  if (callDepth_ >= kDeepestCalls)
    fail(call, "more than " + std::to_string(kDeepestCalls) + " calls deep: does " + routine.name +
                   " call itself without end?");
  const std::size_t count = routine.parameters.size();
  // The arguments, worked out where the call is: values, or the variables of ByRef parameters.
  // The arguments wait on a stack of their own while later ones are worked
  // out (and may call routines themselves).
  const std::size_t first = arguments_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Parameter& parameter = routine.parameters[i];
    const Expression& argument = *call.arguments[i];
    if (parameter.byRef) {
      Variable* variable = argument.kind == ExpressionKind::Name ? variableAt(argument.slot) : nullptr;
      if (variable == nullptr) fail(argument, parameter.name + " of " + routine.name + " is ByRef: give a variable");
      if (!(variable->declaredType == parameter.type))
        fail(argument, parameter.name + " of " + routine.name + " is ByRef " + typeName(parameter.type) + ", but " +
                           variable->name + " holds " + describeType(variable->declaredType));
      arguments_.emplace_back(Value(), variable);
      continue;
    }
    if (std::int32_t integer = 0; parameter.type.type == ValueType::Integer && tryInteger(argument, &integer)) {
      arguments_.emplace_back(Value::ofInteger(integer), nullptr);
      continue;
    }
    Value value = evaluate(argument);
    if (!fitsAsItIs(parameter.type, value))
      value = converted(parameter.type, std::move(value), argument, {parameter.name, " of ", routine.name});
    arguments_.emplace_back(std::move(value), nullptr);
  }
  // Taken off the stack however the call ends.
  struct Unstack {
    std::vector<std::pair<Value, Variable*>>& stack;
    std::size_t size;
    ~Unstack() { stack.resize(size); }
  } unstack{arguments_, first};

  RoutineCall saved(*this);
  base_ = depth_;
  loopDepth_ = 0;
  inRoutine_ = true;
  Frame frame(*this, routine.variables);
  for (std::size_t i = 0; i < count; ++i) {
    Variable& variable = frames_[depth_][i];
    variable.name = routine.parameters[i].name;
    variable.declaredType = routine.parameters[i].type;
    auto& [value, reference] = arguments_[first + i];
    if (reference != nullptr) {
      variable.alias = reference;
    } else if (value.type == ValueType::Integer && !holdsReference(variable.value.type)) {
      // A number needs no references moved: a frame's variable holds none when the frame begins.
      variable.value.type = ValueType::Integer;
      variable.value.integer = value.integer;
    } else {
      variable.value = std::move(value);
    }
  }
  runBlock(routine.body, false);
  if (!routine.isFunction) {
    returnValue_ = Value();
    return Value();
  }
  if (returnValue_.type == ValueType::Integer || returnValue_.type == ValueType::Double) {
    // A number, as runReturn leaves it: nothing to move.
    Value number = returnValue_.type == ValueType::Integer ? Value::ofInteger(returnValue_.integer)
                                                           : Value::ofDouble(returnValue_.real);
    returnValue_.type = ValueType::Nil;
    if (fitsAsItIs(routine.result, number)) return number;
    return converted(routine.result, std::move(number), call, {"the result of ", routine.name});
  }
  Value result = std::move(returnValue_);
  returnValue_ = Value();
  if (result.type == ValueType::Nil && routine.result.type != ValueType::MemoryBlock &&
      routine.result.type != ValueType::Object) {
    // A Function that ends without Return gives its type's empty value.
    result = defaultValue(routine.result);
    if (routine.result.type == ValueType::Array) {
      result.type = ValueType::Array;
      result.array = std::make_shared<ArrayValue>();
      result.array->element = TypeSpec{routine.result.element, ValueType::Integer, routine.result.objectClass};
    }
    return result;
  }
  if (fitsAsItIs(routine.result, result)) return result;
  return converted(routine.result, std::move(result), call, {"the result of ", routine.name});
}

}  // namespace orvane::script
