// The values a script works with: Integers, Doubles, Booleans, host strings
// of the runtime (reference counted), MemoryBlocks, instances of registered
// classes and arrays of any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/host_runtime.h"

namespace orvane::script {

// Single is a variable's or an array's type only: its values are Doubles,
// rounded to single precision where they are stored.
enum class ValueType { Integer, String, MemoryBlock, Object, Nil, Double, Single, Boolean, Array };

struct ArrayValue;

// One reference to a host string; null stands for "". Copying adds a
// reference, destruction gives one back.
class StringRef {
 public:
  StringRef() = default;
  static StringRef adopt(abi::HostString string) { return StringRef(string); }  // takes over one reference
  static StringRef fromBytes(std::string_view bytes);
  static StringRef joined(std::string_view first, std::string_view second);
  StringRef(const StringRef& other) : string_(other.string_) {
    if (string_ != nullptr) retain();
  }
  StringRef(StringRef&& other) noexcept : string_(other.string_) { other.string_ = nullptr; }
  StringRef& operator=(const StringRef& other) {
    if (other.string_ != nullptr) other.retain();  // first: other may be this
    if (string_ != nullptr) release();
    string_ = other.string_;
    return *this;
  }
  StringRef& operator=(StringRef&& other) noexcept {
    if (this != &other) {
      if (string_ != nullptr) release();
      string_ = other.string_;
      other.string_ = nullptr;
    }
    return *this;
  }
  ~StringRef() {
    if (string_ != nullptr) release();
  }

  abi::HostString get() const { return string_; }
  // The slot a BYREF String handler may replace: it owns what it leaves there.
  abi::HostString* slot() { return &string_; }
  std::string_view bytes() const;

 private:
  explicit StringRef(abi::HostString string) : string_(string) {}
  void retain() const;
  void release() const;
  abi::HostString string_ = nullptr;
};

class MemoryBlockHolder {
 public:
  explicit MemoryBlockHolder(std::size_t size) : block_(host::HostRuntime::instance().makeMemoryBlock(size)) {}
  MemoryBlockHolder(const MemoryBlockHolder&) = delete;
  MemoryBlockHolder& operator=(const MemoryBlockHolder&) = delete;
  ~MemoryBlockHolder() { host::HostRuntime::instance().releaseMemoryBlock(block_); }
  abi::HostObject get() const { return block_; }
  std::span<std::uint8_t> bytes() const { return host::HostRuntime::instance().memoryBlockBytes(block_); }

 private:
  abi::HostObject block_;
};

// An instance of a registered class: the host's object, with the class's
// instance data after a header of the host's own.
class Instance {
 public:
  explicit Instance(const host::RegisteredClass& definition);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();
  const host::RegisteredClass& definition() const { return definition_; }
  void* address() { return storage_.data(); }

 private:
  const host::RegisteredClass& definition_;
  std::vector<std::uint8_t> storage_;
};

struct Value {
  ValueType type = ValueType::Nil;
  std::int32_t integer = 0;  // Integer, and Boolean as 1 or 0
  double real = 0;           // Double
  StringRef string;
  std::shared_ptr<MemoryBlockHolder> block;
  std::shared_ptr<Instance> object;
  std::shared_ptr<ArrayValue> array;

  static Value ofDouble(double v) {
    Value value;
    value.type = ValueType::Double;
    value.real = v;
    return value;
  }
  static Value ofBoolean(bool v) {
    Value value;
    value.type = ValueType::Boolean;
    value.integer = v ? 1 : 0;
    return value;
  }

  static Value ofInteger(std::int32_t v) {
    Value value;
    value.type = ValueType::Integer;
    value.integer = v;
    return value;
  }
  static Value ofString(StringRef s) {
    Value value;
    value.type = ValueType::String;
    value.string = std::move(s);
    return value;
  }
};

// The type of a variable, a parameter or an array's elements.
struct TypeSpec {
  ValueType type = ValueType::Integer;
  ValueType element = ValueType::Integer;              // for Array
  const host::RegisteredClass* objectClass = nullptr;  // for Object, or an array of them
  bool operator==(const TypeSpec&) const = default;
};

// An array: shared by every variable it is assigned to, as in the host's language.
struct ArrayValue {
  TypeSpec element;  // its type is never Array
  std::vector<Value> items;
};

// The value a variable of the type starts with: 0, 0.0, False, "", Nil.
Value defaultValue(const TypeSpec& type);

// "an Integer", "a String", "a MemoryBlock", "an Orvane", "Nil"
std::string describeType(ValueType type, const std::string& className = "");
// As describeType, with arrays: "an array of Double".
std::string describeType(const TypeSpec& type);
// "Integer", "Double", "String", "Orvane", "Double()"
std::string typeName(const TypeSpec& type);

}  // namespace orvane::script
