// HostServices: the host's resolver, one lazily filled slot per service, and
// the value operations the handlers share.
#pragma once

#include <cstdint>

#include "abi/host_records.h"

namespace orvane::plugin {

void storeHostResolver(abi::HostResolver resolver);

// What the stored resolver gives for the name; null without a resolver.
void* resolveHostService(const char* serviceName);

// The services, each through its slot; a missing service is a no-op with a
// neutral result.
void PluginRegisterClass(const abi::ClassDefinition* definition);
abi::HostString REALBuildString(const char* text, std::int32_t length);
void REALUnlockString(abi::HostString string);
void* memoryBlockGetPtr(abi::HostObject block);

// The host's own text of a string: "" for null, else buffer + 1.
const char* hostStringText(abi::HostString string);

// A new host string holding exactly `count` bytes from `bytes`, or null.
abi::HostString buildHostString(const void* bytes, std::int32_t count);

// Releases what the BYREF String variable holds and stores `replacement`.
void replaceByRefString(abi::HostString* variable, abi::HostString replacement);

}  // namespace orvane::plugin
