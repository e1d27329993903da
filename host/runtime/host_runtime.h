// The stand-in host's runtime: what the REALbasic host offers a plugin.
//
// Reference-counted host strings with the record layout plugins rely on,
// MemoryBlocks, the resolver and its services (each can be switched off,
// offered only after N failed lookups, and counted), the registered class
// read by word offset, and handler calls by the calling contract. Both the
// orvane-host tool and the tests use it. The resolver is a plain function,
// so the runtime is one process-wide object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi/host_records.h"
#include "host/runtime/names.h"

namespace orvane::host {

// ---- Declarations in the host's syntax -------------------------------------

enum class ValueType { Integer, String, MemoryBlock };

struct Parameter {
  std::string name;
  ValueType type = ValueType::Integer;
  bool byRef = false;
};

struct MethodDeclaration {
  std::string name;
  std::vector<Parameter> parameters;
  bool returnsInteger = false;
};

struct ConstantDeclaration {
  std::string name;
  std::int32_t value = 0;
};

// The most parameters a handler may take (the instance not counted).
inline constexpr std::size_t kMaxHandlerArguments = 8;

// Parse "name(p as Type, BYREF q as Type) as Integer". On failure: nullopt
// and a plain reason in *error.
std::optional<MethodDeclaration> parseMethodDeclaration(std::string_view text, std::string* error);
// Parse "NAME = 12", "NAME = -1", "NAME = &h3f".
std::optional<ConstantDeclaration> parseConstantDeclaration(std::string_view text, std::string* error);

// ---- The class as the host read it -----------------------------------------

struct RegisteredProperty {
  std::string name;
  ValueType type = ValueType::Integer;
  abi::HandlerAddress getter = nullptr;
  abi::HandlerAddress setter = nullptr;
};

struct RegisteredMethod {
  std::string declarationText;
  MethodDeclaration declaration;
  abi::HandlerAddress handler = nullptr;
};

struct RegisteredConstant {
  std::string declarationText;
  ConstantDeclaration declaration;
};

struct RegisteredClass {
  const abi::Word* record = nullptr;  // the ClassDefinition words as handed over
  std::vector<abi::Word> words;       // a copy of its 20 words
  std::string name;
  bool hasSuperclass = false;
  abi::Word instanceDataSize = 0;
  abi::ClassConstructor constructor = nullptr;
  abi::ClassDestructor destructor = nullptr;
  std::vector<RegisteredProperty> properties;
  std::vector<RegisteredMethod> methods;
  std::vector<RegisteredConstant> constants;

  // Case-insensitive, through a table built when the class is read; the
  // first row of a name wins.
  const RegisteredMethod* findMethod(std::string_view name) const;
  const RegisteredProperty* findProperty(std::string_view name) const;
  const RegisteredConstant* findConstant(std::string_view name) const;

  // The rows of each kind that carry a name, by position in their table.
  struct Members {
    int method = -1;
    int property = -1;
    int constant = -1;
  };
  const Members* findMembers(std::string_view name) const;
  // Builds the table from the rows; readClassDefinition does it.
  void indexMembers();

 private:
  std::unordered_map<std::string, Members, NameHash, SameName> members_;
};

// Read a ClassDefinition by the word offsets of the host's layout and parse
// every declaration. On a declaration it cannot parse: nullopt and the reason.
std::optional<RegisteredClass> readClassDefinition(const void* record, std::string* error);

// ---- Calling handlers -------------------------------------------------------

// Call a handler with the instance first and one word per argument (0 to 8),
// as the host does; more than kMaxHandlerArguments is refused with 0. The result word is meaningful for Integer results
// (its low 32 bits) and for getters.
abi::Word callHandler(abi::HandlerAddress handler, void* instance, std::span<const abi::Word> arguments);

// ---- Strings, MemoryBlocks, services ---------------------------------------

enum class Service { RegisterPluginVersion, PluginRegisterClass, REALBuildString, REALUnlockString, memoryBlockGetPtr };
inline constexpr std::size_t kServiceCount = 5;
const char* serviceName(Service service);

struct ServiceState {
  bool offered = true;          // false: the resolver answers null for it
  int failuresBeforeFound = 0;  // answer null this many times first
  int lookups = 0;              // how often the resolver was asked for it
  int calls = 0;                // how often the service itself ran
};

// The largest String the host makes; a larger one is out of memory, as it
// would be on the 32-bit host long before the length runs out.
inline constexpr std::size_t kLargestHostString = 64 * 1024 * 1024;

class HostRuntime {
 public:
  static HostRuntime& instance();

  // The resolver to hand REALPluginMain.
  abi::HostResolver resolver() const;
  ServiceState& service(Service which);
  int unknownLookups() const { return unknownLookups_; }  // names the host does not know
  void noteUnknownLookup() { unknownLookups_++; }

  // Strings. make() gives a string with one reference, owned by the caller;
  // it throws std::bad_alloc beyond kLargestHostString or when memory runs out.
  abi::HostString makeString(std::string_view bytes);
  abi::HostString makeString(const char* bytes, std::size_t size);  // bytes null: zero-filled
  abi::HostString makeJoinedString(std::string_view first, std::string_view second);
  void retain(abi::HostString string);
  void release(abi::HostString string);                  // the REALUnlockString service
  std::string_view bytes(abi::HostString string) const;  // "" for null
  int referenceCount(abi::HostString string) const;      // 0 for null or freed
  std::size_t liveStrings() const;                       // strings made and not yet released to zero
  std::size_t stringsMade() const { return stringsMade_; }
  // Calls of REALUnlockString, in order, while the log is kept (from the
  // start, until switched off: a long-running host keeps none).
  const std::vector<abi::HostString>& unlockLog() const { return unlockLog_; }
  void keepUnlockLog(bool keep) { keepUnlockLog_ = keep; }
  // Releases of a string that was already freed or never made: a fault of
  // the plugin. A freed string's record stays reserved, so that its address
  // is not handed out again while a second release of it may still come:
  // until the handler call that freed it has returned, and after that until
  // kRetiredStringsKept more have been freed.
  std::size_t invalidReleases() const { return invalidReleases_; }
  static constexpr std::size_t kRetiredStringsKept = 4096;

  // A handler runs: strings freed meanwhile keep their records until it returns.
  struct HandlerCallScope {
    HandlerCallScope() { instance().handlerCalls_++; }
    ~HandlerCallScope();
    HandlerCallScope(const HandlerCallScope&) = delete;
    HandlerCallScope& operator=(const HandlerCallScope&) = delete;
  };

  // MemoryBlocks; the data is zero-filled.
  abi::HostObject makeMemoryBlock(std::size_t size);
  std::span<std::uint8_t> memoryBlockBytes(abi::HostObject block);
  void releaseMemoryBlock(abi::HostObject block);

  // What the module registered.
  std::vector<std::int32_t> announcedVersions;                 // arguments of RegisterPluginVersion
  std::vector<const abi::ClassDefinition*> registeredClasses;  // arguments of PluginRegisterClass

 private:
  HostRuntime();
  ~HostRuntime();
  struct StringRecord;
  ServiceState services_[kServiceCount];
  int unknownLookups_ = 0;
  void retire(StringRecord* record);
  void forgetRetiredStrings();

  std::map<abi::HostString, StringRecord*> strings_;
  // Records of freed strings, oldest first: kept, their addresses are not reused.
  std::deque<StringRecord*> retired_;
  int handlerCalls_ = 0;
  std::size_t stringsMade_ = 0;
  std::vector<abi::HostString> unlockLog_;
  bool keepUnlockLog_ = true;
  std::size_t invalidReleases_ = 0;
  std::map<abi::HostObject, std::vector<std::uint8_t>*> blocks_;
  friend struct HostRuntimeAccess;
};

// ---- Loading a module --------------------------------------------------------

struct LoadedModule {
  void* library = nullptr;
  abi::PluginMainEntry main = nullptr;
};

// Load a plugin module by path and find REALPluginMain. On failure: nullopt and the reason.
std::optional<LoadedModule> loadModule(const std::string& path, std::string* error);

}  // namespace orvane::host
