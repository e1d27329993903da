// docs/methods.md lists every registered method, by its exact declaration,
// in table order, and nothing else, so the reference cannot drift.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/class/script_session.h"

namespace orvane::test {
namespace {

// The text between backticks of every "### `...`" heading.
std::vector<std::string> documentedDeclarations(std::ifstream& reference) {
  std::vector<std::string> declarations;
  std::string line;
  const std::string prefix = "### `";
  while (std::getline(reference, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(prefix) && line.ends_with("`"))
      declarations.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
  }
  return declarations;
}

TEST(MethodReference, ListsEveryRegisteredDeclarationInTableOrder) {
  std::ifstream reference(ORVANE_METHOD_REFERENCE);
  ASSERT_TRUE(reference) << "cannot open " << ORVANE_METHOD_REFERENCE;
  const std::vector<std::string> documented = documentedDeclarations(reference);
  ScriptSession session;
  std::vector<std::string> registered;
  for (const host::RegisteredMethod& method : session.klass.methods) registered.push_back(method.declarationText);
  EXPECT_EQ(documented, registered);
}

}  // namespace
}  // namespace orvane::test
