/*
 * Calls the host's services by name through one stored resolver and keeps each function pointer
 * after its first successful lookup. storeHostResolver has to run first: until then the lookups
 * give null, the wrappers do nothing or return null, and the empty slots are tried again on the
 * next call. The string helpers at the end build on the same wrappers.
 */
#include "plugin/host_services.h"

#include <cstring>

namespace orvane::plugin {
namespace {

abi::HostResolver hostResolver = nullptr;

struct ServiceSlots {
  abi::PluginRegisterClassService registerClass = nullptr;
  abi::BuildStringService buildString = nullptr;
  abi::UnlockStringService unlockString = nullptr;
  abi::MemoryBlockPointerService memoryBlockPointer = nullptr;
} slots;

// Fills an empty slot by name; a lookup that found nothing is repeated next time.
template <class Service>
Service serviceThroughSlot(Service& slot, const char* name) {
  if (slot == nullptr) slot = reinterpret_cast<Service>(resolveHostService(name));
  return slot;
}

}  // namespace

// A later resolver serves only the slots still empty; filled ones keep the pointer they have.
void storeHostResolver(abi::HostResolver resolver) { hostResolver = resolver; }

void* resolveHostService(const char* serviceName) {
  return hostResolver == nullptr ? nullptr : hostResolver(serviceName);
}

void PluginRegisterClass(const abi::ClassDefinition* definition) {
  if (auto service = serviceThroughSlot(slots.registerClass, "PluginRegisterClass")) service(definition);
}

abi::HostString REALBuildString(const char* text, std::int32_t length) {
  auto service = serviceThroughSlot(slots.buildString, "REALBuildString");
  return service == nullptr ? nullptr : service(text, length);
}

void REALUnlockString(abi::HostString string) {
  if (auto service = serviceThroughSlot(slots.unlockString, "REALUnlockString")) service(string);
}

void* memoryBlockGetPtr(abi::HostObject block) {
  if (block == nullptr) return nullptr;
  auto service = serviceThroughSlot(slots.memoryBlockPointer, "memoryBlockGetPtr");
  return service == nullptr ? nullptr : service(block);
}

const char* hostStringText(abi::HostString string) {
  if (string == nullptr) return "";
  const auto* words = reinterpret_cast<const abi::Word*>(string);
  return reinterpret_cast<const char*>(words[abi::kHostStringBufferWord]) + 1;
}

// Asks the host for a string of `count` bytes without giving a text, then writes the bytes
// straight into its buffer. With a count of 0 nothing is copied, so `bytes` may then be null.
abi::HostString buildHostString(const void* bytes, std::int32_t count) {
  abi::HostString string = REALBuildString(nullptr, count);
  if (string != nullptr && count > 0)
    std::memcpy(const_cast<char*>(hostStringText(string)), bytes, static_cast<std::size_t>(count));
  return string;
}

// `variable` itself must not be null; the string it holds may be, and is then not released.
void replaceByRefString(abi::HostString* variable, abi::HostString replacement) {
  if (*variable != nullptr) REALUnlockString(*variable);
  *variable = replacement;
}

}  // namespace orvane::plugin
