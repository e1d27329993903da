// docs/methods.md lists every registered method, by its exact declaration,
// in table order, and nothing else, so the reference cannot drift. Each entry
// opens with a one-line summary that tools show on their own (help NAME).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/class/script_session.h"

namespace orvane::test {
namespace {

struct DocumentedMethod {
  std::string declaration;  // the text between backticks of its "### `...`" heading
  std::string summary;      // the first non-empty line after the heading
  std::string lineAfterSummary;
};

std::vector<DocumentedMethod> documentedMethods(std::ifstream& reference) {
  std::vector<DocumentedMethod> methods;
  std::string line;
  const std::string prefix = "### `";
  // 0: outside an entry; 1: before the summary; 2: just after it.
  int position = 0;
  while (std::getline(reference, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(prefix) && line.ends_with("`")) {
      methods.push_back({line.substr(prefix.size(), line.size() - prefix.size() - 1), "", ""});
      position = 1;
    } else if (position == 1 && !line.empty()) {
      methods.back().summary = line;
      position = 2;
    } else if (position == 2) {
      methods.back().lineAfterSummary = line;
      position = 0;
    }
  }
  return methods;
}

class MethodReference : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream reference(ORVANE_METHOD_REFERENCE);
    ASSERT_TRUE(reference) << "cannot open " << ORVANE_METHOD_REFERENCE;
    documented = documentedMethods(reference);
  }
  std::vector<DocumentedMethod> documented;
};

TEST_F(MethodReference, ListsEveryRegisteredDeclarationInTableOrder) {
  ScriptSession session;
  std::vector<std::string> registered;
  for (const host::RegisteredMethod& method : session.klass.methods) registered.push_back(method.declarationText);
  std::vector<std::string> declarations;
  for (const DocumentedMethod& method : documented) declarations.push_back(method.declaration);
  EXPECT_EQ(declarations, registered);
}

// The summary is what a reader sees alone: it must be there, be a sentence
// of its own and fit on its one line, not be the start of the details.
TEST_F(MethodReference, EveryEntryOpensWithAOneLineSummary) {
  ASSERT_FALSE(documented.empty());
  for (const DocumentedMethod& method : documented) {
    SCOPED_TRACE(method.declaration);
    EXPECT_FALSE(method.summary.empty());
    EXPECT_FALSE(method.summary.starts_with("#")) << "no summary before the next heading";
    EXPECT_FALSE(method.summary.starts_with("Calls ")) << "the details came first";
    EXPECT_TRUE(method.summary.ends_with(".")) << method.summary;
    EXPECT_EQ(method.lineAfterSummary, "") << "the summary goes on past its line";
  }
}

}  // namespace
}  // namespace orvane::test
