#include "benchmarks/lean_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/library_loader.h"

namespace orvane::benchmark {
namespace {

// The record as the module reads it: the buffer's address is the second word,
// and the text starts one byte into the buffer.
struct LeanString {
  abi::Word references;
  char* buffer;
  abi::Word length;
};

// Records of short strings are kept for reuse, by size class, the way a
// scripting runtime's string allocator keeps them: the host's side of a call
// then costs what a real host's does, not a trip through the C heap (which
// under Wine alone costs more than the module's whole StateString). The
// benchmarks make host strings on one thread only.
constexpr std::size_t kSizeClassBytes = 64;
constexpr std::size_t kSizeClasses = 16;  // records of up to 1 KiB of text are kept
constexpr std::size_t kKeptPerClass = 64;

struct FreeRecords {
  LeanString* records[kKeptPerClass];
  std::size_t count = 0;
};
FreeRecords freeRecords[kSizeClasses];

std::size_t sizeClassOf(std::size_t textSize) { return textSize / kSizeClassBytes; }

LeanString* takeRecord(std::size_t textSize) {
  const std::size_t sizeClass = sizeClassOf(textSize);
  if (sizeClass < kSizeClasses) {
    FreeRecords& kept = freeRecords[sizeClass];
    if (kept.count > 0) return kept.records[--kept.count];
    // Room for the largest text of the class, so that any string of it can reuse the record.
    textSize = (sizeClass + 1) * kSizeClassBytes - 1;
  }
  return static_cast<LeanString*>(std::malloc(sizeof(LeanString) + textSize + 2));
}

void giveBack(LeanString* record) {
  const std::size_t sizeClass = sizeClassOf(record->length);
  if (sizeClass < kSizeClasses && freeRecords[sizeClass].count < kKeptPerClass) {
    FreeRecords& kept = freeRecords[sizeClass];
    kept.records[kept.count++] = record;
    return;
  }
  std::free(record);
}

const abi::ClassDefinition* registered = nullptr;

void ORVANE_HOST_CALL registerClass(const abi::ClassDefinition* definition) { registered = definition; }
void ORVANE_HOST_CALL registerVersion(std::int32_t) {}

void* ORVANE_HOST_CALL resolve(const char* name) {
  const std::string_view wanted(name);
  if (wanted == "PluginRegisterClass") return reinterpret_cast<void*>(&registerClass);
  if (wanted == "RegisterPluginVersion") return reinterpret_cast<void*>(&registerVersion);
  if (wanted == "REALBuildString") return reinterpret_cast<void*>(&leanBuildString);
  if (wanted == "REALUnlockString") return reinterpret_cast<void*>(&leanUnlockString);
  return nullptr;
}

[[noreturn]] void fail(const std::string& reason) {
  std::fprintf(stderr, "benchmark: %s\n", reason.c_str());
  std::exit(2);
}

}  // namespace

abi::HostString ORVANE_HOST_CALL leanBuildString(const char* text, std::int32_t length) {
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  LeanString* record = takeRecord(size);
  if (record == nullptr) return nullptr;
  record->references = 1;
  record->buffer = reinterpret_cast<char*>(record + 1);
  record->length = size;
  if (text != nullptr && size > 0) std::memcpy(record->buffer + 1, text, size);
  record->buffer[size + 1] = '\0';
  return reinterpret_cast<abi::HostString>(record);
}

void ORVANE_HOST_CALL leanUnlockString(abi::HostString string) {
  auto* record = reinterpret_cast<LeanString*>(string);
  if (record != nullptr && --record->references == 0) giveBack(record);
}

std::string_view leanBytes(abi::HostString string) {
  const auto* record = reinterpret_cast<const LeanString*>(string);
  return record == nullptr ? std::string_view() : std::string_view(record->buffer + 1, record->length);
}

void useDriverFolder(const std::string& folder) {
  if (platform::addLibrarySearchFolder(folder.c_str())) return;
  // Where the search is fixed at start-up, the library loaded now by its
  // path is the one the module's lookup by name finds.
  const std::string path = folder + "/" + abi::kDriverLibraryName;
  if (platform::loadLibraryFile(path.c_str()) == nullptr) fail("cannot load " + path);
}

host::RegisteredClass loadModuleClass(const std::string& modulePath) {
  std::string reason;
  const std::optional<host::LoadedModule> module = host::loadModule(modulePath, &reason);
  if (!module) fail(reason);
  module->main(&resolve);
  if (registered == nullptr) fail("the module registered no class");
  std::optional<host::RegisteredClass> definition = host::readClassDefinition(registered, &reason);
  if (!definition) fail(reason);
  return std::move(*definition);
}

abi::HandlerAddress methodHandler(const host::RegisteredClass& definition, std::string_view name) {
  const host::RegisteredMethod* method = definition.findMethod(name);
  if (method == nullptr) fail("no method " + std::string(name));
  return method->handler;
}

abi::HandlerAddress propertyGetter(const host::RegisteredClass& definition, std::string_view name) {
  const host::RegisteredProperty* property = definition.findProperty(name);
  if (property == nullptr) fail("no property " + std::string(name));
  return property->getter;
}

void* requiredExport(void* library, const char* name) {
  void* found = platform::findExport(library, name);
  if (found == nullptr) fail(std::string("the driver does not export ") + name);
  return found;
}

std::string option(int argc, char** argv, const char* name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

}  // namespace orvane::benchmark
