// Members of objects: constants through the class, methods and properties of instances.
#include "host/script/interpreter_parts.h"

namespace orvane::script {

// Resolves what follows the point in an expression, and carries out the read or call it stands
// for. A member's name is looked up once per class and the result kept on the expression, so a
// loop that meets objects of one class does not search again. evaluateMember first settles whether
// the left side is a class name or a value, then tries the kinds of member in a fixed order.
// Property reads end in a call to the module's getter, whose result word is turned into a script
// value.
const host::RegisteredClass::Members* membersOf(const Expression& member, const host::RegisteredClass& definition) {
  if (member.memberClass != &definition) {
    // The class is the key of what is remembered, so a name that was not found is remembered too.
    // When an object of another class turns up at the same place, both fields are replaced
    // together.
    member.memberClass = &definition;
    member.members = definition.findMembers(member.text);
  }
  return static_cast<const host::RegisteredClass::Members*>(member.members);
}
const host::RegisteredMethod* methodOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  // A negative row means the class has the name, but not as a method. The pointer leads into the
  // class's own list.
  return rows == nullptr || rows->method < 0 ? nullptr : &definition.methods[static_cast<std::size_t>(rows->method)];
}
const host::RegisteredProperty* propertyOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  return rows == nullptr || rows->property < 0 ? nullptr
                                               : &definition.properties[static_cast<std::size_t>(rows->property)];
}
const host::RegisteredConstant* constantOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  return rows == nullptr || rows->constant < 0 ? nullptr
                                               : &definition.constants[static_cast<std::size_t>(rows->constant)];
}

// Gives the member's value or stops the script. asStatement matters only to a method call, which
// gets it passed on.
Value Interpreter::evaluateMember(const Expression& expression, bool asStatement) {
  const Expression& objectExpression = *expression.object;
  // Orvane.NAME: a constant through the class's name.
  if (objectExpression.kind == ExpressionKind::Name && variableAt(objectExpression.slot) == nullptr) {
    // Reached only when the name is no variable, so a variable with the same name as a class hides
    // the class.
    if (const host::RegisteredClass* definition = findClass(objectExpression.text)) {
      if (const host::RegisteredConstant* constant = constantOf(expression, *definition)) {
        if (expression.hasParentheses) fail(expression, constant->declaration.name + " is a constant, not a method");
        return Value::ofInteger(constant->declaration.value);
      }
      // The name exists but belongs to instances, so the message shows how to make one.
      if (methodOf(expression, *definition) != nullptr || propertyOf(expression, *definition) != nullptr)
        fail(expression,
             expression.text + " needs an instance: Dim g As New " + definition->name + ", then g." + expression.text);
      fail(expression, definition->name + " has no constant '" + expression.text + "'");
    }
  }
  // Keeps a reference to an evaluated object until the member is done. It must outlive lent, which
  // may point at the instance it holds, as when the left side is a call that returns a new object.
  Value object;
  Instance* lent = lentInstance(objectExpression);
  // Null also covers a variable holding Nil, a MemoryBlock or an array, so these are evaluated in
  // full and sorted out below.
  if (lent == nullptr) {
    object = evaluate(objectExpression);
    if (object.type == ValueType::MemoryBlock) return memoryBlockMember(expression, *object.block);
    if (object.type == ValueType::Array)
      fail(expression, "Append, Insert and Remove of an array are statements, and give no value");
    if (object.type == ValueType::Nil) fail(objectExpression, "the object is Nil: it was never given a value with New");
    if (object.type != ValueType::Object)
      fail(expression, describeType(object.type) + " has no member '" + expression.text + "'");
    lent = object.object.get();
  }
  Instance& instance = *lent;
  const host::RegisteredClass& definition = instance.definition();
  // Methods come before properties, and properties before constants, so the first kind that has
  // the name wins.
  if (const host::RegisteredMethod* method = methodOf(expression, definition))
    return callMethod(expression, instance, *method, asStatement);
  if (const host::RegisteredProperty* property = propertyOf(expression, definition)) {
    if (expression.hasParentheses) fail(expression, property->name + " is a property and takes no arguments");
    return readProperty(expression, instance, *property);
  }
  // Constants can be read through an instance as well as through the class name.
  if (const host::RegisteredConstant* constant = constantOf(expression, definition)) {
    if (expression.hasParentheses) fail(expression, constant->declaration.name + " is a constant, not a method");
    return Value::ofInteger(constant->declaration.value);
  }
  fail(expression, definition.name + " has no method, property or constant '" + expression.text + "'");
}

Value Interpreter::readProperty(const Expression& at, Instance& instance, const host::RegisteredProperty& property) {
  // A property without a getter stops the script here, before any call into the module.
  if (property.getter == nullptr) fail(at, property.name + " cannot be read");
  const abi::Word word = host::callHandler(property.getter, instance.address(), {});
  if (property.type == host::ValueType::String)
    return Value::ofString(StringRef::adopt(reinterpret_cast<abi::HostString>(word)));
  // Only the low 32 bits of the word count, read as signed: 4294967295 gives -1.
  return Value::ofInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)));
}

// Meant for a caller without an expression, so it searches the class directly and has no place to
// remember the result. A missing name, another type or no getter gives an empty result instead of
// a script error. The getter itself still runs, with whatever effects it has.
std::optional<std::int32_t> Interpreter::readIntegerProperty(Instance& instance, std::string_view name) {
  const host::RegisteredProperty* property = instance.definition().findProperty(name);
  if (property == nullptr || property->type != host::ValueType::Integer || property->getter == nullptr)
    return std::nullopt;
  const abi::Word word = host::callHandler(property->getter, instance.address(), {});
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}

}  // namespace orvane::script
