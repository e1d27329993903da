// HostServices: the host's resolver, one lazily filled slot per service, and
// the value operations the handlers share. The slots are plain data and the
// operations inline, so that a handler reaches a service with one load.
#pragma once

#include <cstdint>
#include <cstring>

#include "abi/host_records.h"

namespace orvane::hostaccess {

void storeHostResolver(abi::HostResolver resolver);

// What the stored resolver gives for the name; null without a resolver.
void* resolveHostService(const char* serviceName);

namespace detail {
struct ServiceSlots {
  abi::PluginRegisterClassService registerClass;
  abi::BuildStringService buildString;
  abi::UnlockStringService unlockString;
  abi::MemoryBlockPointerService memoryBlockPointer;
};
extern ORVANE_INTERNAL ServiceSlots serviceSlots;

// Fills an empty slot by name; a lookup that found nothing is repeated next time.
template <class Service>
Service serviceThroughSlot(Service& slot, const char* name) {
  if (slot == nullptr) [[unlikely]]
    slot = reinterpret_cast<Service>(resolveHostService(name));
  return slot;
}
}  // namespace detail

// The services, each through its slot; a missing service is a no-op with a
// neutral result.
inline void PluginRegisterClass(const abi::ClassDefinition* definition) {
  if (auto service = detail::serviceThroughSlot(detail::serviceSlots.registerClass, "PluginRegisterClass"))
    service(definition);
}

inline abi::HostString REALBuildString(const char* text, std::int32_t length) {
  auto service = detail::serviceThroughSlot(detail::serviceSlots.buildString, "REALBuildString");
  return service == nullptr ? nullptr : service(text, length);
}

inline void REALUnlockString(abi::HostString string) {
  if (auto service = detail::serviceThroughSlot(detail::serviceSlots.unlockString, "REALUnlockString")) service(string);
}

inline void* memoryBlockGetPtr(abi::HostObject block) {
  if (block == nullptr) return nullptr;
  auto service = detail::serviceThroughSlot(detail::serviceSlots.memoryBlockPointer, "memoryBlockGetPtr");
  return service == nullptr ? nullptr : service(block);
}

// The host's own text of a string: "" for null, else buffer + 1.
inline const char* hostStringText(abi::HostString string) {
  if (string == nullptr) return "";
  const auto* words = reinterpret_cast<const abi::Word*>(string);
  return reinterpret_cast<const char*>(words[abi::kHostStringBufferWord]) + 1;
}

// A new host string holding exactly `count` bytes from `bytes`, or null.
inline abi::HostString buildHostString(const void* bytes, std::int32_t count) {
  abi::HostString string = REALBuildString(nullptr, count);
  if (string != nullptr && count > 0)
    std::memcpy(const_cast<char*>(hostStringText(string)), bytes, static_cast<std::size_t>(count));
  return string;
}

// Releases what the BYREF String variable holds and stores `replacement`.
inline void replaceByRefString(abi::HostString* variable, abi::HostString replacement) {
  if (*variable != nullptr) REALUnlockString(*variable);
  *variable = replacement;
}

}  // namespace orvane::hostaccess
