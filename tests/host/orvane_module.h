// The real module registered with the stand-in host, as orvane-host reads it
// (ORVANE_TEST_MODULE_PATH names the module).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/registration.h"

namespace orvane::testing {

inline const std::vector<host::RegisteredClass>& orvaneClasses() {
  static const std::vector<host::RegisteredClass> classes = [] {
    std::string reason;
    const auto module = host::loadModule(ORVANE_TEST_MODULE_PATH, &reason);
    if (!module) throw std::runtime_error(reason);
    auto read = host::registerModule(module->main, &reason);
    if (!read) throw std::runtime_error(reason);
    return *read;
  }();
  return classes;
}

}  // namespace orvane::testing
