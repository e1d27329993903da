// Registering a module with the stand-in host and describing what it registered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/runtime/host_runtime.h"

namespace orvane::host {

// Calls the module's REALPluginMain with the runtime's resolver and reads
// every class it registered by the record's word layout. On failure (no
// class, or a declaration that cannot be parsed): nullopt and the reason.
std::optional<std::vector<RegisteredClass>> registerModule(abi::PluginMainEntry pluginMain, std::string* error);

// The --list text: class name, and each table's count and every row.
std::string describeRegistration(const RegisteredClass& definition);

}  // namespace orvane::host
