/*
 * Runs a module's entry point and turns what it registers into class descriptions. The entry point
 * gets the runtime's resolver, its records collect in the shared HostRuntime, and
 * readClassDefinition then reads each new one. describeRegistration turns such a result into text.
 */
#include "host/registration.h"

namespace orvane::host {

std::optional<std::vector<RegisteredClass>> registerModule(abi::PluginMainEntry pluginMain, std::string* error) {
  HostRuntime& runtime = HostRuntime::instance();
  // The list is shared and may hold records of earlier modules. With two there before and three
  // after, only the one at index 2 is read.
  const std::size_t before = runtime.registeredClasses.size();
  pluginMain(runtime.resolver());
  std::vector<RegisteredClass> classes;
  for (std::size_t i = before; i < runtime.registeredClasses.size(); ++i) {
    std::string reason;
    std::optional<RegisteredClass> definition = readClassDefinition(runtime.registeredClasses[i], &reason);
    // One unreadable record fails the whole module; classes already read are dropped.
    if (!definition) {
      *error = "the module's class cannot be registered: " + reason;
      return std::nullopt;
    }
    classes.push_back(std::move(*definition));
  }
  if (classes.empty()) {
    *error = "REALPluginMain registered no class";
    return std::nullopt;
  }
  return classes;
}

namespace {

// `text` turns one row into its line, so the three tables share their layout.
template <class Rows, class Text>
void describeTable(std::string& out, const char* title, const Rows& rows, Text text) {
  out += "  " + std::to_string(rows.size()) + " " + title + "\n";
  for (const auto& row : rows) out += "    " + text(row) + "\n";
}

}  // namespace

std::string describeRegistration(const RegisteredClass& definition) {
  std::string out = "class " + definition.name + "\n";
  describeTable(out, "properties", definition.properties, [](const RegisteredProperty& p) {
    return p.name + " As " + (p.type == ValueType::String ? "String" : "Integer");
  });
  describeTable(out, "methods", definition.methods, [](const RegisteredMethod& m) { return m.declarationText; });
  describeTable(out, "constants", definition.constants, [](const RegisteredConstant& c) { return c.declarationText; });
  return out;
}

}  // namespace orvane::host
