// Host strings, MemoryBlocks and the services a plugin finds through the resolver.
#include "host/runtime/host_runtime.h"

#include <cstring>
#include <new>

#include "abi/invariant.h"

namespace orvane::host {

// The record a host string reference points at. The plugin reads only the
// second word, the buffer address; the text begins at buffer + 1 and is kept
// zero-terminated. The first byte of the buffer is the host's own. The buffer
// is an allocation of its own, so that a write past the text runs off its
// end, and so that a freed string's record can stay reserved without it.
struct HostRuntime::StringRecord {
  abi::Word referenceCount;
  char* buffer;
  std::size_t length;
};

namespace {

struct MemoryBlockRecord {
  std::vector<std::uint8_t> data;
};

constexpr const char* kServiceNames[kServiceCount] = {
    "RegisterPluginVersion", "PluginRegisterClass", "REALBuildString", "REALUnlockString", "memoryBlockGetPtr",
};

HostRuntime& runtime() { return HostRuntime::instance(); }

void ORVANE_HOST_CALL registerPluginVersion(std::int32_t version) {
  runtime().service(Service::RegisterPluginVersion).calls++;
  runtime().announcedVersions.push_back(version);
}

void ORVANE_HOST_CALL pluginRegisterClass(const abi::ClassDefinition* definition) {
  runtime().service(Service::PluginRegisterClass).calls++;
  try {
    runtime().registeredClasses.push_back(definition);
  } catch (const std::bad_alloc&) {}
}

abi::HostString ORVANE_HOST_CALL buildString(const char* text, std::int32_t length) {
  runtime().service(Service::REALBuildString).calls++;
  if (length < 0) return nullptr;
  // A host service never throws into the module: a string it cannot make is
  // null. Without source text the new string's text area is zero-filled.
  try {
    return runtime().makeString(text, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) { return nullptr; }
}

void ORVANE_HOST_CALL unlockString(abi::HostString string) {
  runtime().service(Service::REALUnlockString).calls++;
  runtime().release(string);
}

void* ORVANE_HOST_CALL memoryBlockPointer(abi::HostObject block) {
  runtime().service(Service::memoryBlockGetPtr).calls++;
  std::span<std::uint8_t> bytes = runtime().memoryBlockBytes(block);
  return bytes.data();
}

void* serviceAddress(Service service) {
  switch (service) {
    case Service::RegisterPluginVersion: return reinterpret_cast<void*>(&registerPluginVersion);
    case Service::PluginRegisterClass: return reinterpret_cast<void*>(&pluginRegisterClass);
    case Service::REALBuildString: return reinterpret_cast<void*>(&buildString);
    case Service::REALUnlockString: return reinterpret_cast<void*>(&unlockString);
    case Service::memoryBlockGetPtr: return reinterpret_cast<void*>(&memoryBlockPointer);
  }
  return nullptr;
}

void* ORVANE_HOST_CALL resolveService(const char* name) {
  HostRuntime& host = runtime();
  if (name != nullptr) {
    for (std::size_t i = 0; i < kServiceCount; ++i) {
      if (std::strcmp(name, kServiceNames[i]) != 0) continue;
      const auto service = static_cast<Service>(i);
      ServiceState& state = host.service(service);
      state.lookups++;
      if (!state.offered) return nullptr;
      if (state.failuresBeforeFound > 0) {
        state.failuresBeforeFound--;
        return nullptr;
      }
      return serviceAddress(service);
    }
  }
  host.noteUnknownLookup();
  return nullptr;
}

}  // namespace

const char* serviceName(Service service) { return kServiceNames[static_cast<std::size_t>(service)]; }

HostRuntime::HostRuntime() = default;

HostRuntime::~HostRuntime() {
  for (StringRecord* record : retired_) delete record;
}

HostRuntime& HostRuntime::instance() {
  static HostRuntime host;
  return host;
}

abi::HostResolver HostRuntime::resolver() const { return &resolveService; }

ServiceState& HostRuntime::service(Service which) { return services_[static_cast<std::size_t>(which)]; }

abi::HostString HostRuntime::makeString(std::string_view bytes) { return makeString(bytes.data(), bytes.size()); }

abi::HostString HostRuntime::makeJoinedString(std::string_view first, std::string_view second) {
  abi::HostString string = makeString(nullptr, first.size() + second.size());
  char* text = reinterpret_cast<StringRecord*>(string)->buffer + 1;
  if (!first.empty()) std::memcpy(text, first.data(), first.size());
  if (!second.empty()) std::memcpy(text + first.size(), second.data(), second.size());
  return string;
}

abi::HostString HostRuntime::makeString(const char* bytes, std::size_t size) {
  if (size > kLargestHostString) throw std::bad_alloc();
  char* buffer = static_cast<char*>(::operator new(size + 2));
  StringRecord* record = nullptr;
  try {
    record = new StringRecord{1, buffer, size};
  } catch (const std::bad_alloc&) {
    ::operator delete(buffer);
    throw;
  }
  buffer[0] = static_cast<char>(size & 0xFF);
  if (size != 0) {
    if (bytes != nullptr) std::memcpy(buffer + 1, bytes, size);
    else std::memset(buffer + 1, 0, size);
  }
  buffer[size + 1] = '\0';
  auto string = reinterpret_cast<abi::HostString>(record);
  try {
    strings_[string] = record;
  } catch (const std::bad_alloc&) {
    ::operator delete(buffer);
    delete record;
    throw;
  }
  stringsMade_++;
  return string;
}

void HostRuntime::retain(abi::HostString string) {
  if (string == nullptr) return;
  auto found = strings_.find(string);
  if (found != strings_.end()) found->second->referenceCount++;
}

void HostRuntime::release(abi::HostString string) {
  if (keepUnlockLog_) {
    try {
      unlockLog_.push_back(string);
    } catch (const std::bad_alloc&) {
      // The log is for tests; the release itself must still happen.
    }
  }
  if (string == nullptr) return;
  auto found = strings_.find(string);
  if (found == strings_.end()) {
    invalidReleases_++;
    return;
  }
  StringRecord* record = found->second;
  ORVANE_INVARIANT(record->referenceCount > 0);  // a record released to zero is no longer among the strings
  if (--record->referenceCount == 0) {
    strings_.erase(found);
    retire(record);
  }
}

// The text goes at once; the record keeps its address from the allocator
// for as long as invalidReleases promises.
void HostRuntime::retire(StringRecord* record) {
  ::operator delete(record->buffer);
  record->buffer = nullptr;
  record->length = 0;
  try {
    retired_.push_back(record);
  } catch (const std::bad_alloc&) {
    delete record;
    return;
  }
  if (handlerCalls_ == 0) forgetRetiredStrings();
}

void HostRuntime::forgetRetiredStrings() {
  while (retired_.size() > kRetiredStringsKept) {
    StringRecord* oldest = retired_.front();
    retired_.pop_front();
    delete oldest;
  }
}

HostRuntime::HandlerCallScope::~HandlerCallScope() {
  HostRuntime& host = instance();
  ORVANE_INVARIANT(host.handlerCalls_ > 0);
  if (--host.handlerCalls_ == 0) host.forgetRetiredStrings();
}

std::string_view HostRuntime::bytes(abi::HostString string) const {
  if (string == nullptr) return {};
  auto found = strings_.find(string);
  if (found == strings_.end()) return {};
  ORVANE_INVARIANT(found->second->buffer != nullptr);  // only a retired record has lost its text
  return std::string_view(found->second->buffer + 1, found->second->length);
}

int HostRuntime::referenceCount(abi::HostString string) const {
  if (string == nullptr) return 0;
  auto found = strings_.find(string);
  return found == strings_.end() ? 0 : static_cast<int>(found->second->referenceCount);
}

std::size_t HostRuntime::liveStrings() const { return strings_.size(); }

abi::HostObject HostRuntime::makeMemoryBlock(std::size_t size) {
  auto* record = new MemoryBlockRecord;
  // One spare byte so that even an empty block has a data address.
  record->data.assign(size + 1, 0);
  auto block = reinterpret_cast<abi::HostObject>(record);
  blocks_[block] = &record->data;
  return block;
}

std::span<std::uint8_t> HostRuntime::memoryBlockBytes(abi::HostObject block) {
  auto found = blocks_.find(block);
  if (found == blocks_.end()) return {};
  ORVANE_INVARIANT(!found->second->empty());  // the spare byte is always there
  return std::span<std::uint8_t>(found->second->data(), found->second->size() - 1);
}

void HostRuntime::releaseMemoryBlock(abi::HostObject block) {
  auto found = blocks_.find(block);
  if (found == blocks_.end()) return;
  delete reinterpret_cast<MemoryBlockRecord*>(block);
  blocks_.erase(found);
}

}  // namespace orvane::host
