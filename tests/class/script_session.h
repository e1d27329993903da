// A script's view of the class Orvane for tests: the module registered with
// the stand-in host, and the class read back from the record it was handed.
// Methods and properties are called through the registered tables only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/host_runtime.h"
#include "plugin/plugin_entry.h"

namespace orvane::test {

// Words as the host passes them: an Integer widened with its sign, a pointer as its address.
inline abi::Word integerWord(std::int32_t value) { return static_cast<abi::Word>(static_cast<std::intptr_t>(value)); }
template <class T>
abi::Word pointerWord(T* pointer) {
  return reinterpret_cast<abi::Word>(pointer);
}

class ScriptSession {
 public:
  ScriptSession() {
    REALPluginMain(host.resolver());
    std::string error;
    if (host.registeredClasses.empty()) {
      ADD_FAILURE() << "the module registered no class";
      return;
    }
    auto read = host::readClassDefinition(host.registeredClasses.back(), &error);
    if (!read) {
      ADD_FAILURE() << error;
      return;
    }
    klass = std::move(*read);
  }

  // A script ends: what its values and variables hold is released, so that
  // a string the module made and never handed on shows as a leak.
  ~ScriptSession() {
    for (abi::HostString string : values_) host.release(string);
    for (abi::HostString string : variables_)
      if (string != nullptr) host.release(string);
    for (abi::HostObject block : blocks_) host.releaseMemoryBlock(block);
  }
  ScriptSession(const ScriptSession&) = delete;
  ScriptSession& operator=(const ScriptSession&) = delete;

  // A String value the script passes.
  abi::HostString text(std::string_view bytes) {
    values_.push_back(host.makeString(bytes));
    return values_.back();
  }
  // A String variable the script passes BYREF; null holds the empty string.
  abi::HostString* stringVariable(std::optional<std::string_view> initial) {
    variables_.push_back(initial ? host.makeString(*initial) : nullptr);
    return &variables_.back();
  }
  abi::HostObject memoryBlock(std::size_t size) {
    blocks_.push_back(host.makeMemoryBlock(size));
    return blocks_.back();
  }
  std::span<std::uint8_t> blockBytes(abi::HostObject block) { return host.memoryBlockBytes(block); }

  const host::RegisteredMethod& method(std::string_view name) const {
    const host::RegisteredMethod* found = klass.findMethod(name);
    if (found == nullptr) throw std::string("no method ") + std::string(name);
    return *found;
  }

  abi::Word call(std::string_view name, std::initializer_list<abi::Word> arguments) {
    const std::vector<abi::Word> words(arguments);
    return host::callHandler(method(name).handler, &instanceData, words);
  }
  // The Integer a device-level method returns.
  std::int32_t callInteger(std::string_view name, std::initializer_list<abi::Word> arguments) {
    return static_cast<std::int32_t>(call(name, arguments));
  }

  abi::Word property(std::string_view name) {
    const host::RegisteredProperty* found = klass.findProperty(name);
    if (found == nullptr) throw std::string("no property ") + std::string(name);
    return host::callHandler(found->getter, &instanceData, {});
  }
  std::int32_t integerProperty(std::string_view name) { return static_cast<std::int32_t>(property(name)); }
  // StateString's text; the string is released as a script's temporary would be.
  std::string stateString() {
    const auto string = reinterpret_cast<abi::HostString>(property("StateString"));
    std::string text(host.bytes(string));
    if (string != nullptr) host.release(string);
    return text;
  }

  std::string bytesOf(abi::HostString string) const { return std::string(host.bytes(string)); }

  host::HostRuntime& host = host::HostRuntime::instance();
  host::RegisteredClass klass;
  unsigned char instanceData = 0;

 private:
  std::vector<abi::HostString> values_;
  std::deque<abi::HostString> variables_;  // stable addresses
  std::vector<abi::HostObject> blocks_;
};

}  // namespace orvane::test
