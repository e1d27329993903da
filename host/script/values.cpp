/*
 * Creates and releases the host strings and class instances that script values hold, and turns
 * value types into names and starting values. Strings go through the one host runtime, which
 * counts their references, while an instance lives in a buffer of its own. The wording functions
 * build on each other: the text for an array comes from its element's type name.
 */
#include "host/script/values.h"

namespace orvane::script {
namespace {
host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

// Room for the host's own fields ahead of the instance data.
constexpr std::size_t kInstanceHeaderBytes = 16;
}  // namespace

// The reference that comes with the new string passes to the result without a retain, and its
// destructor gives it back. Empty input stays null and makes no host string.
StringRef StringRef::fromBytes(std::string_view bytes) {
  if (bytes.empty()) return StringRef();
  return StringRef(runtime().makeString(bytes));
}

StringRef StringRef::joined(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return StringRef();
  return StringRef(runtime().makeJoinedString(first, second));
}

// Callers test for null first, so neither call gets a null string.
void StringRef::retain() const { runtime().retain(string_); }
void StringRef::release() const { runtime().release(string_); }

std::string_view StringRef::bytes() const { return runtime().bytes(string_); }

// The storage is zeroed before the class's constructor sees it and is never resized, so the
// address handed out stays valid. With 24 bytes of instance data it holds 40. The definition is
// kept by reference and must outlive the instance.
Instance::Instance(const host::RegisteredClass& definition)
    : definition_(definition), storage_(kInstanceHeaderBytes + definition.instanceDataSize, 0) {
  if (definition_.constructor != nullptr) definition_.constructor(address());
}

Instance::~Instance() {
  // Runs before the storage member is freed, so the class can still read its data.
  if (definition_.destructor != nullptr) definition_.destructor(address());
}

std::string describeType(ValueType type, const std::string& className) {
  switch (type) {
    case ValueType::Integer: return "an Integer";
    case ValueType::String: return "a String";
    case ValueType::MemoryBlock: return "a MemoryBlock";
    case ValueType::Object: {
      const bool vowel =
          !className.empty() && std::string_view("AEIOUaeiou").find(className[0]) != std::string_view::npos;
      return (vowel ? "an " : "a ") + className;
    }
    case ValueType::Nil: return "Nil";
    case ValueType::Double: return "a Double";
    case ValueType::Single: return "a Single";
    case ValueType::Boolean: return "a Boolean";
    case ValueType::Array: return "an array";
  }
  return "a value";
}

std::string typeName(const TypeSpec& type) {
  if (type.type == ValueType::Array) {
    // An array of Double becomes a plain Double spec, giving "Double" and then "Double()".
    TypeSpec element = type.element == ValueType::Object
                           ? TypeSpec{ValueType::Object, ValueType::Integer, type.objectClass}
                           : TypeSpec{type.element, ValueType::Integer, nullptr};
    return typeName(element) + "()";
  }
  switch (type.type) {
    case ValueType::Integer: return "Integer";
    case ValueType::String: return "String";
    case ValueType::MemoryBlock: return "MemoryBlock";
    case ValueType::Object: return type.objectClass != nullptr ? type.objectClass->name : "Object";
    case ValueType::Nil: return "Nil";
    case ValueType::Double: return "Double";
    case ValueType::Single: return "Single";
    case ValueType::Boolean: return "Boolean";
    case ValueType::Array: break;
  }
  return "?";
}

std::string describeType(const TypeSpec& type) {
  if (type.type == ValueType::Array) {
    std::string element = typeName(type);
    // Cuts the trailing "()", so "Double()" reads "an array of Double".
    element.resize(element.size() - 2);
    return "an array of " + element;
  }
  return describeType(type.type, type.objectClass != nullptr ? type.objectClass->name : "");
}

Value defaultValue(const TypeSpec& type) {
  switch (type.type) {
    case ValueType::Integer: return Value::ofInteger(0);
    case ValueType::Double:
    case ValueType::Single: return Value::ofDouble(0);
    case ValueType::Boolean: return Value::ofBoolean(false);
    case ValueType::String: return Value::ofString(StringRef());
    // MemoryBlock, Object and Array variables start as Nil.
    default: return Value();
  }
}

}  // namespace orvane::script
