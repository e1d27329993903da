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

void Interpreter::runRoutine(const Expression& call, const Routine& routine) {
  if (callDepth_ >= kDeepestCalls)
    fail(call, "more than " + std::to_string(kDeepestCalls) + " calls deep: does " + routine.name +
                   " call itself without end?");
  const std::size_t count = routine.parameters.size();
  RoutineCall saved(*this);
  // The routine's frame first, so that a call among the arguments gets one
  // above it; the arguments, worked out where the call is, go straight into
  // its parameters: values, or the caller's variables for ByRef ones. On an
  // error the frame lets go of what was put in.
  Frame frame(*this, routine.variables);
  // Stays where it is: only deeper frames are made meanwhile.
  Variable* parameters = count == 0 ? nullptr : frames_[depth_].data();
  for (std::size_t i = 0; i < count; ++i) {
    const Parameter& parameter = routine.parameters[i];
    const Expression& argument = *call.arguments[i];
    Variable& variable = parameters[i];
    if (variable.name != parameter.name) variable.name = parameter.name;
    variable.declaredType = parameter.type;
    if (parameter.byRef) {
      Variable* reference = argument.kind == ExpressionKind::Name ? variableAt(argument.slot) : nullptr;
      if (reference == nullptr) fail(argument, parameter.name + " of " + routine.name + " is ByRef: give a variable");
      if (!(reference->declaredType == parameter.type))
        fail(argument, parameter.name + " of " + routine.name + " is ByRef " + typeName(parameter.type) + ", but " +
                           reference->name + " holds " + describeType(reference->declaredType));
      variable.alias = reference;
      continue;
    }
    // A number needs no references moved: a frame's variable holds none when the frame begins.
    if (std::int32_t integer = 0; parameter.type.type == ValueType::Integer && tryInteger(argument, &integer)) {
      variable.value.type = ValueType::Integer;
      variable.value.integer = integer;
      continue;
    }
    Value value = evaluate(argument);
    if (!fitsAsItIs(parameter.type, value))
      value = converted(parameter.type, std::move(value), argument, {parameter.name, " of ", routine.name});
    variable.value = std::move(value);
  }
  base_ = depth_ - 1;
  loopDepth_ = 0;
  inRoutine_ = true;
  runBlock(routine.body, false);
}

Value Interpreter::callRoutine(const Expression& call, const Routine& routine) {
  runRoutine(call, routine);
  return routineResult(call, routine);
}

Value Interpreter::routineResult(const Expression& call, const Routine& routine) {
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

bool Interpreter::tryNumberCall(const Expression& call, Number* result) {
  const Routine* routine = call.routine;
  if (routine == nullptr || !routine->isFunction) return false;
  const ValueType type = routine->result.type;
  if (type != ValueType::Integer && type != ValueType::Double && type != ValueType::Single) return false;
  runRoutine(call, *routine);
  if (returnValue_.type == ValueType::Integer || returnValue_.type == ValueType::Double) {
    // A number, as runReturn leaves it, made the result's type without a Value.
    const bool integer = returnValue_.type == ValueType::Integer;
    returnValue_.type = ValueType::Nil;
    if (type == ValueType::Integer)
      *result = Number{true, integer ? returnValue_.integer : integerFromDouble(returnValue_.real, call), 0};
    else if (type == ValueType::Double) *result = Number{false, 0, integer ? returnValue_.integer : returnValue_.real};
    else *result = Number{false, 0, static_cast<float>(integer ? returnValue_.integer : returnValue_.real)};
    return true;
  }
  // Anything else is made the result's type, or refused, as for any call.
  const Value value = routineResult(call, *routine);
  *result = value.type == ValueType::Integer ? Number{true, value.integer, 0} : Number{false, 0, value.real};
  return true;
}

}  // namespace orvane::script
