// The real module as orvane-host reads it: every row of its registration is
// read by word offset and its declaration parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/registration.h"
#include "host/script/call_report.h"
#include "iotrace/call_text.h"
#include "tests/host/orvane_module.h"

namespace orvane::testing {
namespace {

const host::RegisteredClass& orvaneClass() { return orvaneClasses().front(); }

TEST(RegisteredRows, EveryConstantIsReadWithItsName) {
  // Their values are checked against the class's tables with the class's tests.
  const host::RegisteredClass& definition = orvaneClass();
  ASSERT_EQ(definition.constants.size(), 163u);
  for (const host::RegisteredConstant& constant : definition.constants)
    EXPECT_EQ(constant.declarationText.rfind(constant.declaration.name + " = ", 0), 0u) << constant.declarationText;
}

TEST(RegisteredRows, EveryMethodDeclarationParsesToItsHandler) {
  const host::RegisteredClass& definition = orvaneClass();
  ASSERT_EQ(definition.methods.size(), 68u);
  for (const host::RegisteredMethod& method : definition.methods) {
    SCOPED_TRACE(method.declarationText);
    EXPECT_NE(method.handler, nullptr);
    EXPECT_EQ(method.declarationText.rfind(method.declaration.name + "(", 0), 0u);
    EXPECT_LE(method.declaration.parameters.size(), 8u);  // the widest call the host makes
  }
  const host::RegisteredMethod* receive = definition.findMethod("Receive");
  ASSERT_NE(receive, nullptr);
  ASSERT_EQ(receive->declaration.parameters.size(), 5u);
  EXPECT_TRUE(receive->declaration.parameters[2].byRef);
  EXPECT_EQ(receive->declaration.parameters[2].type, host::ValueType::String);
  EXPECT_FALSE(receive->declaration.returnsInteger);
  const host::RegisteredMethod* ibdev = definition.findMethod("ibdev");
  ASSERT_NE(ibdev, nullptr);
  EXPECT_TRUE(ibdev->declaration.returnsInteger);
}

// The call report names status bits and error codes from the constants the
// module registered, the driver's trace from the GPIB vocabulary: a call reads
// alike in both only while the two name every bit and code the same.
TEST(RegisteredRows, TheCallReportNamesStatusWordsAsTheTraceDoes) {
  const script::StatusNames names(orvaneClass());
  auto rows = [](std::span<const iotrace::CodeName> codes) {
    std::vector<std::string> text;
    for (const iotrace::CodeName& code : codes)
      text.push_back(std::to_string(code.value) + " " + std::string(code.name));
    return text;
  };
  EXPECT_EQ(rows(names.bits()), rows(iotrace::statusBitNames()));
  EXPECT_EQ(names.errorBit(), iotrace::statusBitNames().front().value);
  for (const iotrace::CodeName& code : iotrace::errorCodeNames()) {
    std::string reported;
    EXPECT_TRUE(iotrace::appendErrorName(reported, code.value, names.errors())) << code.name;
    // A code with two constants shows both ("WCFG/ECFG"). Appended, not joined with +:
    // GCC 12 at -O3 takes a literal + string for an overlapping copy.
    std::string shown = "/", wanted = "/";
    shown.append(reported) += '/';
    wanted.append(code.name) += '/';
    EXPECT_NE(shown.find(wanted), std::string::npos) << code.name << " is reported as " << reported;
  }
}

TEST(RegisteredRows, PropertiesHaveGettersAndNoSetters) {
  const host::RegisteredClass& definition = orvaneClass();
  ASSERT_EQ(definition.properties.size(), 5u);
  EXPECT_EQ(definition.properties[0].name, "StateString");
  EXPECT_EQ(definition.properties[0].type, host::ValueType::String);
  for (const host::RegisteredProperty& property : definition.properties) {
    EXPECT_NE(property.getter, nullptr) << property.name;
    EXPECT_EQ(property.setter, nullptr) << property.name;
  }
}

}  // namespace
}  // namespace orvane::testing
