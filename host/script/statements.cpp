// Running statements: declarations, assignments, calls, Print and the control flow.
#include "host/script/interpreter_parts.h"
#include <limits>
#include <new>
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {

Interpreter::Flow Interpreter::runBlock(const Block& block, bool newScope) {
  std::optional<Frame> frame;
  if (newScope) frame.emplace(*this, block.variables);
  Flow flow = Flow::Normal;
  for (const StatementPtr& statement : block) {
    flow = runStatement(*statement);
    if (flow != Flow::Normal) break;
  }
  return flow;
}

void Interpreter::countStep(const Statement& at) {
  if (limits_.steps != 0 && ++steps_ > limits_.steps)
    fail(at, "the script ran more than " + std::to_string(limits_.steps) + " statements and loop rounds");
}

Value Interpreter::withinLimits(const Expression& at, Value value) const {
  if (limits_.stringBytes != 0 && value.type == ValueType::String && value.string.bytes().size() > limits_.stringBytes)
    fail(at, "a String longer than " + std::to_string(limits_.stringBytes) + " bytes");
  return value;
}

Interpreter::Flow Interpreter::runStatement(const Statement& statement) {
  pollInterrupt(statement);
  countStep(statement);
  try {
    return runStatementKind(statement);
  } catch (const std::bad_alloc&) {
    fail(statement, "out of memory: the host could not hold the value");
  }
}

void Interpreter::pollInterrupt(const Statement& at) {
  if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed) && interrupt_->exchange(false))
    fail(at, kInterruptedReason);
}

Interpreter::Flow Interpreter::runStatementKind(const Statement& statement) {
  switch (statement.kind) {
    case StatementKind::Dim: runDim(statement); return Flow::Normal;
    case StatementKind::Assign: runAssign(statement); return Flow::Normal;
    case StatementKind::Call: runCallStatement(statement); return Flow::Normal;
    case StatementKind::Print: runPrint(statement); return Flow::Normal;
    case StatementKind::If: return runIf(statement);
    case StatementKind::For: return runFor(statement);
    case StatementKind::While: return runWhile(statement);
    case StatementKind::Exit:
      if (statement.exitKind == "for") return Flow::ExitFor;
      if (statement.exitKind == "while") return Flow::ExitWhile;
      return loopDepth_ > 0 ? Flow::ExitLoop : Flow::ExitScript;
  }
  return Flow::Normal;
}

void Interpreter::runDim(const Statement& statement) {
  const std::string type = lowerCase(statement.typeName);
  ValueType valueType;
  const host::RegisteredClass* objectClass = nullptr;
  if (type == "integer" || type == "boolean") valueType = ValueType::Integer;
  else if (type == "string") valueType = ValueType::String;
  else if (type == "memoryblock") valueType = ValueType::MemoryBlock;
  else if ((objectClass = findClass(statement.typeName)) != nullptr) valueType = ValueType::Object;
  else throw ScriptError(statement.position, "unknown type '" + statement.typeName + "'");

  // The value is computed before the names exist, as in "Dim x As Integer = x + 1" it must not see x.
  std::optional<Value> initial;
  if (statement.value) initial = evaluate(*statement.value);

  for (std::size_t i = 0; i < statement.names.size(); ++i) {
    const std::string& name = statement.names[i];
    Variable* slot = variableAt(statement.nameSlots[i]);
    if (slot == nullptr) throw ScriptError(statement.namePositions[i], "'" + name + "' is already declared");
    if (isBuiltin(name) || findClass(name) != nullptr)
      throw ScriptError(statement.namePositions[i], "'" + name + "' is a built-in name and cannot be a variable");
    Variable variable;
    variable.name = name;
    variable.type = valueType;
    variable.objectClass = objectClass;
    if (initial) store(variable, *initial, *statement.value);
    *slot = std::move(variable);
    if (statement.nameSlots[i].kind == VariableSlot::Kind::TopLevel) {
      // Declared again at the prompt: the earlier variable lets go of its value.
      Variable*& declared = topLevel_[lowerCase(name)];
      if (declared != nullptr && declared != slot) *declared = Variable();
      declared = slot;
    }
  }
}

void Interpreter::runAssign(const Statement& statement) {
  const Expression& target = *statement.target;
  if (target.kind == ExpressionKind::Name) {
    Variable& variable = variableFor(target);
    if (variable.type == ValueType::Integer && tryInteger(*statement.value, &variable.integer)) return;
    store(variable, evaluate(*statement.value), *statement.value);
    return;
  }
  // A member: a MemoryBlock's contents, or a property of an object.
  Value object = evaluate(*target.object);
  if (object.type == ValueType::MemoryBlock) {
    assignMemoryBlockMember(target, *object.block, evaluate(*statement.value));
    return;
  }
  if (object.type == ValueType::Object) {
    const host::RegisteredClass& definition = object.object->definition();
    if (const host::RegisteredProperty* property = propertyOf(target, definition)) {
      if (property->setter == nullptr) fail(target, property->name + " is read-only");
      Value value = evaluate(*statement.value);
      if (value.type != scriptType(property->type))
        fail(*statement.value, property->name + " takes " + describeType(scriptType(property->type)) + ", not " +
                                   describeType(value.type));
      const abi::Word word = value.type == ValueType::Integer
                                 ? static_cast<abi::Word>(static_cast<std::intptr_t>(value.integer))
                                 : reinterpret_cast<abi::Word>(value.string.get());
      const abi::Word arguments[] = {word};
      host::callHandler(property->setter, object.object->address(), arguments);
      return;
    }
    if (constantOf(target, definition) != nullptr) fail(target, target.text + " is a constant");
    if (methodOf(target, definition) != nullptr) fail(target, target.text + " is a method and cannot be assigned");
    fail(target, definition.name + " has no property '" + target.text + "'");
  }
  if (object.type == ValueType::Nil) fail(*target.object, "the object is Nil");
  fail(target, describeType(object.type) + " has no member '" + target.text + "' to assign");
}

void Interpreter::runCallStatement(const Statement& statement) {
  const Expression& call = *statement.value;
  const bool constantOfClass = call.kind == ExpressionKind::Member && call.object->kind == ExpressionKind::Name &&
                               variableAt(call.object->slot) == nullptr && findClass(call.object->text) != nullptr;
  if (call.kind == ExpressionKind::Member && !constantOfClass) {
    if (Instance* instance = lentInstance(*call.object)) {
      if (const host::RegisteredMethod* method = methodOf(call, instance->definition())) {
        callMethod(call, *instance, *method, true);
        return;
      }
    } else if (Value object = evaluate(*call.object); object.type == ValueType::Object) {
      if (const host::RegisteredMethod* method = methodOf(call, object.object->definition())) {
        callMethod(call, *object.object, *method, true);
        return;
      }
    }
  }
  // Anything else on a line of its own is a value.
  Value value = evaluate(call);
  if (!interactive_) fail(call, "this is a value, not a statement: use it in an assignment or Print it");
  if (value.type == ValueType::Integer) out_ << decimalText(value.integer) << "\n";
  else if (value.type == ValueType::String) out_ << value.string.bytes() << "\n";
  else out_ << argumentText(value) << "\n";
  out_.flush();
}

void Interpreter::runPrint(const Statement& statement) {
  std::string line;
  for (const ExpressionPtr& expression : statement.values) {
    Value value = evaluate(*expression);
    if (value.type == ValueType::Integer) line += decimalText(value.integer);
    else if (value.type == ValueType::String) line += value.string.bytes();
    else fail(*expression, "Print shows Integers and Strings, not " + describeType(value.type));
  }
  out_ << line << "\n";
  out_.flush();
}

Interpreter::Flow Interpreter::runIf(const Statement& statement) {
  for (const ConditionalBlock& branch : statement.branches)
    if (condition(*branch.condition)) return runBlock(branch.body, true);
  if (statement.hasElse) return runBlock(statement.elseBody, true);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::runFor(const Statement& statement) {
  const std::int32_t start = integerOf(*statement.value, "the start of a For loop");
  const std::int32_t limit = integerOf(*statement.limit, "the end of a For loop");
  const std::int32_t step = statement.step ? integerOf(*statement.step, "the Step of a For loop") : 1;
  if (step == 0) fail(*statement.step, "a Step of 0 would never end the loop");

  Frame frame(*this, statement.loopFrame);  // the loop's own counter, if it declares one
  Variable* counter = variableAt(statement.loopSlot);
  if (statement.declaresLoopVariable) {
    counter->name = statement.loopVariable;
  } else {
    if (counter == nullptr) fail(statement, "unknown name '" + statement.loopVariable + "': Dim it first, or write For " +
                                                statement.loopVariable + " As Integer = ...");
    if (counter->type != ValueType::Integer) fail(statement, "the loop variable " + counter->name + " must be an Integer");
  }
  Flow result = Flow::Normal;
  loopDepth_++;
  std::int64_t current = start;
  for (;;) {
    // As in the host's language the counter ends one step past the limit.
    counter->integer = static_cast<std::int32_t>(current);
    if (step > 0 ? current > limit : current < limit) break;
    pollInterrupt(statement);
    countStep(statement);
    const Flow flow = runBlock(statement.body, true);
    if (flow == Flow::ExitFor || flow == Flow::ExitLoop) break;
    if (flow != Flow::Normal) {
      result = flow;
      break;
    }
    current = static_cast<std::int64_t>(counter->integer) + step;
    if (current > std::numeric_limits<std::int32_t>::max() || current < std::numeric_limits<std::int32_t>::min()) break;
  }
  loopDepth_--;
  return result;
}

Interpreter::Flow Interpreter::runWhile(const Statement& statement) {
  loopDepth_++;
  Flow result = Flow::Normal;
  while (condition(*statement.value)) {
    pollInterrupt(statement);
    countStep(statement);
    const Flow flow = runBlock(statement.body, true);
    if (flow == Flow::ExitWhile || flow == Flow::ExitLoop) break;
    if (flow != Flow::Normal) {
      result = flow;
      break;
    }
  }
  loopDepth_--;
  return result;
}

}  // namespace orvane::script
