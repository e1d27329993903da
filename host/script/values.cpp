#include "host/script/values.h"

namespace orvane::script {
namespace {
host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

// Room for the host's own fields ahead of the instance data.
constexpr std::size_t kInstanceHeaderBytes = 16;
}  // namespace

StringRef StringRef::fromBytes(std::string_view bytes) {
  if (bytes.empty()) return StringRef();
  return StringRef(runtime().makeString(bytes));
}

StringRef StringRef::joined(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return StringRef();
  return StringRef(runtime().makeJoinedString(first, second));
}

void StringRef::retain() const { runtime().retain(string_); }
void StringRef::release() const { runtime().release(string_); }

StringRef& StringRef::operator=(StringRef other) noexcept {
  std::swap(string_, other.string_);
  return *this;
}


std::string_view StringRef::bytes() const { return runtime().bytes(string_); }

Instance::Instance(const host::RegisteredClass& definition)
    : definition_(definition), storage_(kInstanceHeaderBytes + definition.instanceDataSize, 0) {
  if (definition_.constructor != nullptr) definition_.constructor(address());
}

Instance::~Instance() {
  if (definition_.destructor != nullptr) definition_.destructor(address());
}

std::string describeType(ValueType type, const std::string& className) {
  switch (type) {
    case ValueType::Integer: return "an Integer";
    case ValueType::String: return "a String";
    case ValueType::MemoryBlock: return "a MemoryBlock";
    case ValueType::Object: {
      const bool vowel = !className.empty() && std::string_view("AEIOUaeiou").find(className[0]) != std::string_view::npos;
      return (vowel ? "an " : "a ") + className;
    }
    case ValueType::Nil: return "Nil";
  }
  return "a value";
}

}  // namespace orvane::script
