// The records and services shared with the REALbasic host.
//
// Every field is one word, the width of an address, so that a 32-bit build
// has the host's byte layout: ClassDefinition 80 bytes, PropertyEntry 40,
// MethodEntry 12, ConstantEntry 12. The host (and our stand-ins) read them
// by word offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calling_conventions.h"

namespace orvane::abi {

using Word = std::uintptr_t;

// A handler's address. Its real signature follows the calling contract:
// the instance first, then one word per declared parameter.
using HandlerAddress = void (*)();

using ClassConstructor = void(ORVANE_HOST_CALL*)(void* instance);
using ClassDestructor = void(ORVANE_HOST_CALL*)(void* instance);

struct PropertyEntry {
  const char* group;
  const char* name;
  const char* type;
  Word flags;
  HandlerAddress getter;
  HandlerAddress setter;
  Word parameter;
  const void* editor;
  Word enumCount;
  const char* const* enumEntries;
};

struct MethodEntry {
  HandlerAddress handler;
  HandlerAddress setterHandler;
  const char* declaration;
};

struct ConstantEntry {
  const char* declaration;
  Word reserved1;
  Word reserved2;
};

struct ClassDefinition {
  Word version;
  const char* name;
  const char* superName;
  Word dataSize;
  Word forSystemUse;  // the host's: instance data offset
  ClassConstructor constructor;
  ClassDestructor destructor;
  const PropertyEntry* properties;
  Word propertyCount;
  const MethodEntry* methods;
  Word methodCount;
  const void* events;
  Word eventCount;
  const void* eventInstances;
  Word eventInstanceCount;
  const char* interfaces;
  const void* attributes;
  Word attributeCount;
  const ConstantEntry* constants;
  Word constantCount;
};

// Word offsets of the ClassDefinition fields, for readers that go by layout.
enum ClassDefinitionWord : std::size_t {
  kClassVersion = 0,
  kClassName = 1,
  kClassSuperName = 2,
  kClassDataSize = 3,
  kClassSystemUse = 4,
  kClassConstructor = 5,
  kClassDestructor = 6,
  kClassProperties = 7,
  kClassPropertyCount = 8,
  kClassMethods = 9,
  kClassMethodCount = 10,
  kClassEvents = 11,
  kClassEventCount = 12,
  kClassEventInstances = 13,
  kClassEventInstanceCount = 14,
  kClassInterfaces = 15,
  kClassAttributes = 16,
  kClassAttributeCount = 17,
  kClassConstants = 18,
  kClassConstantCount = 19,
  kClassDefinitionWords = 20,
};
inline constexpr std::size_t kPropertyEntryWords = 10;
inline constexpr std::size_t kMethodEntryWords = 3;
inline constexpr std::size_t kConstantEntryWords = 3;
// Word indices inside the rows.
inline constexpr std::size_t kPropertyNameWord = 1, kPropertyTypeWord = 2, kPropertyGetterWord = 4,
                             kPropertySetterWord = 5;
inline constexpr std::size_t kMethodHandlerWord = 0, kMethodDeclarationWord = 2;
inline constexpr std::size_t kConstantDeclarationWord = 0;

static_assert(sizeof(ClassDefinition) == kClassDefinitionWords * sizeof(Word));
static_assert(sizeof(PropertyEntry) == kPropertyEntryWords * sizeof(Word));
static_assert(sizeof(MethodEntry) == kMethodEntryWords * sizeof(Word));
static_assert(sizeof(ConstantEntry) == kConstantEntryWords * sizeof(Word));
static_assert(offsetof(ClassDefinition, constantCount) == kClassConstantCount * sizeof(Word));
static_assert(offsetof(ClassDefinition, methods) == kClassMethods * sizeof(Word));
static_assert(offsetof(PropertyEntry, getter) == kPropertyGetterWord * sizeof(Word));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ClassDefinition) == 80 && offsetof(ClassDefinition, constants) == 72);
static_assert(offsetof(ClassDefinition, forSystemUse) == 16 && offsetof(ClassDefinition, properties) == 28);
static_assert(sizeof(PropertyEntry) == 40 && offsetof(PropertyEntry, setter) == 20);
static_assert(sizeof(MethodEntry) == 12 && offsetof(MethodEntry, declaration) == 8);
static_assert(sizeof(ConstantEntry) == 12);
#endif

// A host string reference: the address of the host's string record, or null
// for the empty string. The record's second word holds the buffer's address;
// the text starts at buffer + 1 and is kept zero-terminated by the host.
struct HostStringRecord;
using HostString = HostStringRecord*;
inline constexpr std::size_t kHostStringBufferWord = 1;

// A MemoryBlock reference, opaque to the module.
struct HostObjectRecord;
using HostObject = HostObjectRecord*;

// The resolver and the services, by the names the host knows them by.
using HostResolver = void*(ORVANE_HOST_CALL*)(const char* serviceName);
using RegisterPluginVersionService = void(ORVANE_HOST_CALL*)(std::int32_t version);
using PluginRegisterClassService = void(ORVANE_HOST_CALL*)(const ClassDefinition* definition);
using BuildStringService = HostString(ORVANE_HOST_CALL*)(const char* text, std::int32_t length);
using UnlockStringService = void(ORVANE_HOST_CALL*)(HostString string);
using MemoryBlockPointerService = void*(ORVANE_HOST_CALL*)(HostObject block);

// The only export of the module.
using PluginMainEntry = void(ORVANE_HOST_CALL*)(HostResolver resolver);
inline constexpr const char* kPluginMainName = "REALPluginMain";
inline constexpr std::int32_t kPluginInterfaceVersion = 6;

}  // namespace orvane::abi
