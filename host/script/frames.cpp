// The variables: finding them by slot, storing and loading values, and
// making a value fit the type of what holds it.
#include <cmath>

#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {

// Turns the slots that name resolution left on expressions into live variables, and guards what is
// put into them. Reads copy a value out, while writes pass through converted, which either returns
// a value of the holder's type or stops the script at the given expression. Type names and class
// names are also looked up here, without regard to case. lentInstance hands out a bare pointer
// that holds no reference, and gives null for anything but a variable holding an object, so a
// caller needs another way to evaluate the rest.
Instance* Interpreter::lentInstance(const Expression& expression) {
  if (expression.kind != ExpressionKind::Name) return nullptr;
  Variable* variable = variableAt(expression.slot);
  return variable != nullptr && variable->value.type == ValueType::Object ? variable->value.object.get() : nullptr;
}

// Gives the variable or stops the script, so callers need no null check. For a ByRef parameter the
// reference is to the caller's variable, because variableAt follows the alias. The failure text
// separates a name that means something else from one that was not declared.
Interpreter::Variable& Interpreter::variableFor(const Expression& name) {
  Variable* variable = variableAt(name.slot);
  if (variable != nullptr) return *variable;
  if (isBuiltin(name.text) || findClass(name.text) != nullptr || isWordText(name.text, "nil"))
    fail(name, "'" + name.text + "' is not a variable");
  fail(name, "unknown name '" + name.text + "': declare it with Dim first");
}

std::int32_t integerFromDouble(double value, const Expression& at) {
  const double whole = std::trunc(value);
  // Tested after cutting, so 2147483647.9 becomes 2147483647 and fits, while 2147483648.0 fails.
  // The condition is negated so that NaN, which fails both comparisons, is refused before the
  // cast, which would be undefined for it.
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
    fail(at, "overflow: " + doubleText(value) + " does not fit in an Integer");
  return static_cast<std::int32_t>(whole);
}

// Each case returns as soon as the value fits or can be changed; a break means it cannot, and
// leads to the error at the end.
Value converted(const TypeSpec& type, Value value, const Expression& at,
                std::initializer_list<std::string_view> holder) {
  const ValueType from = value.type;
  switch (type.type) {
    case ValueType::Integer:
      if (from == ValueType::Integer) return value;
      if (from == ValueType::Double) return Value::ofInteger(integerFromDouble(value.real, at));
      break;
    case ValueType::Double:
      if (from == ValueType::Double) return value;
      if (from == ValueType::Integer) return Value::ofDouble(value.integer);
      break;
    case ValueType::Single:
      // A Single is kept as a Double already rounded to float precision, so the Integer 16777217
      // is stored as 16777216.0.
      if (from == ValueType::Double) return Value::ofDouble(static_cast<float>(value.real));
      if (from == ValueType::Integer) return Value::ofDouble(static_cast<float>(value.integer));
      break;
    case ValueType::Boolean:
      if (from == ValueType::Boolean) return value;
      // Older scripts gave Booleans Integers, when Boolean was another name for Integer.
      if (from == ValueType::Integer) return Value::ofBoolean(value.integer != 0);
      break;
    case ValueType::String:
      if (from == ValueType::String) return value;
      break;
    case ValueType::MemoryBlock:
      if (from == ValueType::MemoryBlock || from == ValueType::Nil) return value;
      break;
    case ValueType::Object:
      // Classes are compared by address, so the object must be of exactly the declared class. Nil
      // fits an object of any class.
      if (from == ValueType::Nil || (from == ValueType::Object && &value.object->definition() == type.objectClass))
        return value;
      break;
    case ValueType::Array:
      // Elements are not converted: an Integer array is refused where a Double array is declared,
      // and so is Nil.
      if (from == ValueType::Array &&
          value.array->element == TypeSpec{type.element, ValueType::Integer, type.objectClass})
        return value;
      break;
    case ValueType::Nil: break;
  }
  std::string given =
      from == ValueType::Object ? describeType(from, value.object->definition().name)
      : from == ValueType::Array
          ? describeType(TypeSpec{ValueType::Array, value.array->element.type, value.array->element.objectClass})
          : describeType(from);
  std::string holderText;
  for (std::string_view part : holder) holderText += part;
  fail(at, holderText + " holds " + describeType(type) + ", not " + given);
}

void Interpreter::store(Variable& variable, Value value, const Expression& at) {
  // Shortcut for the commonest numbers: the variable already holds an Integer, so only its number
  // changes.
  if (variable.declaredType.type == ValueType::Integer && value.type == ValueType::Integer) {
    variable.value.integer = value.integer;
    return;
  }
  // The guard is asked while the old String is still in place, so if it throws, the variable is
  // unchanged. Assigning the very same String again is not reported.
  if (guard_ != nullptr && variable.value.type == ValueType::String && variable.value.string.get() != nullptr &&
      value.type == ValueType::String && variable.value.string.get() != value.string.get())
    guard_->beforeReplacing(at.position, variable.name, variable.value.string.get());
  variable.value = converted(variable.declaredType, std::move(value), at, {variable.name});
}

Value Interpreter::load(const Variable& variable) const { return variable.value; }

// The pointer leads into the caller's vector, and classes are told apart by such addresses, so
// that vector must not be changed while the interpreter uses it.
const host::RegisteredClass* Interpreter::findClass(std::string_view name) const {
  for (const host::RegisteredClass& definition : classes_)
    if (host::sameNameIgnoringCase(definition.name, name)) return &definition;
  return nullptr;
}

// Built-in words are tried before classes, so a class with the same name as one cannot be reached
// here. On false, *type is left untouched.
bool Interpreter::typeNamed(const std::string& name, bool isArray, TypeSpec* type) const {
  const std::string word = lowerCase(name);
  TypeSpec plain;
  if (word == "integer" || word == "int32") plain.type = ValueType::Integer;
  else if (word == "double") plain.type = ValueType::Double;
  else if (word == "single") plain.type = ValueType::Single;
  else if (word == "boolean") plain.type = ValueType::Boolean;
  else if (word == "string") plain.type = ValueType::String;
  else if (word == "memoryblock") plain.type = ValueType::MemoryBlock;
  else if ((plain.objectClass = findClass(name)) != nullptr) plain.type = ValueType::Object;
  else return false;
  if (isArray) *type = TypeSpec{ValueType::Array, plain.type, plain.objectClass};
  else *type = plain;
  return true;
}

}  // namespace orvane::script
