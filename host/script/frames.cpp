// The variables: finding them by slot, storing and loading values.
#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {

Interpreter::Variable* Interpreter::variableAt(const VariableSlot& slot) {
  switch (slot.kind) {
    case VariableSlot::Kind::None: return nullptr;
    case VariableSlot::Kind::TopLevel: return static_cast<Variable*>(slot.variable);
    case VariableSlot::Kind::Frame: return &frames_[slot.depth][slot.index];
  }
  return nullptr;
}

Instance* Interpreter::lentInstance(const Expression& expression) {
  if (expression.kind != ExpressionKind::Name) return nullptr;
  Variable* variable = variableAt(expression.slot);
  return variable != nullptr && variable->type == ValueType::Object ? variable->object.get() : nullptr;
}

Interpreter::Variable& Interpreter::variableFor(const Expression& name) {
  Variable* variable = variableAt(name.slot);
  if (variable != nullptr) return *variable;
  if (isBuiltin(name.text) || findClass(name.text) != nullptr || isWordText(name.text, "nil"))
    fail(name, "'" + name.text + "' is not a variable");
  fail(name, "unknown name '" + name.text + "': declare it with Dim first");
}

void Interpreter::store(Variable& variable, Value value, const Expression& at) {
  const bool nilAllowed = variable.type == ValueType::MemoryBlock || variable.type == ValueType::Object;
  if (value.type == ValueType::Nil && nilAllowed) {
    variable.block.reset();
    variable.object.reset();
    return;
  }
  const bool sameClass = value.type != ValueType::Object || &value.object->definition() == variable.objectClass;
  if (value.type != variable.type || !sameClass)
    fail(at, variable.name + " holds " +
                 describeType(variable.type, variable.objectClass != nullptr ? variable.objectClass->name : "") + ", not " +
                 describeType(value.type, value.type == ValueType::Object ? value.object->definition().name : ""));
  switch (value.type) {
    case ValueType::Integer: variable.integer = value.integer; break;
    case ValueType::String: variable.string = std::move(value.string); break;
    case ValueType::MemoryBlock: variable.block = std::move(value.block); break;
    case ValueType::Object: variable.object = std::move(value.object); break;
    case ValueType::Nil: break;
  }
}

Value Interpreter::load(const Variable& variable) const {
  Value value;
  value.type = variable.type;
  switch (variable.type) {
    case ValueType::Integer: value.integer = variable.integer; break;
    case ValueType::String: value.string = variable.string; break;
    case ValueType::MemoryBlock:
      value.block = variable.block;
      if (!value.block) value.type = ValueType::Nil;
      break;
    case ValueType::Object:
      value.object = variable.object;
      if (!value.object) value.type = ValueType::Nil;
      break;
    case ValueType::Nil: break;
  }
  return value;
}

const host::RegisteredClass* Interpreter::findClass(std::string_view name) const {
  for (const host::RegisteredClass& definition : classes_)
    if (host::sameNameIgnoringCase(definition.name, name)) return &definition;
  return nullptr;
}

}  // namespace orvane::script
