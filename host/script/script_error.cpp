/*
 * Keeps one shared copy of each file name, at an address that stays valid as the set grows, and
 * words errors as file:line:column: message.
 */
#include "host/script/script_error.h"

#include <set>

namespace orvane::script {

const std::string* internFileName(const std::string& name) {
  static std::set<std::string> names;
  return &*names.insert(name).first;
}

std::string ScriptError::describe() const {
  const std::string file = where_.file != nullptr ? *where_.file : std::string("<script>");
  return file + ":" + std::to_string(where_.line) + ":" + std::to_string(where_.column) + ": " + what();
}

}  // namespace orvane::script
