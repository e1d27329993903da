// The five properties and the state text, read through the registered
// property table as a script reads them.
//
// The status words and the texts of the cases below are written by hand, on
// purpose, as a second statement of what StateString shows for each bit and
// code, to check the module's own table against.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver_status.h"
#include "tests/class/script_session.h"
#include "tests/fakedriver/fake_driver_access.h"

namespace orvane::test {
namespace {

// Calls the getters the module registered and compares what they give with status words the test
// chose. Several tests write those words straight into driver::driverStatus(), where the getters
// read them, so no driver call is needed; the last lets the fake driver set them through a real
// ibclr call. The words belong to no instance and outlast a ScriptSession, so a test sets the ones
// it depends on before it reads a property.
struct StateCase {
  const char* name;
  std::int32_t ibsta;
  std::int32_t iberr;
  const char* text;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StateCase; without it a failing case is printed as raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// iberr counts only while 0x8000 is set in ibsta; its text then comes first, and the other bits
// follow from high to low, joined by ", ". So 0x8000 | 0x4000 | 0x0100 with iberr 6 gives the
// abort text, then the time limit, then the completion. 0x0400, 0x0200 and 0x10000 add no text and
// no separator.
const StateCase kStateCases[] = {
    {"NothingSet", 0, 0, ""},
    {"CompletedWhateverIberrHolds", 0x0100, 27, "I/O completed"},
    {"EndThenCompleted", 0x2100, 0, "END or EOS detected, I/O completed"},
    {"ErrorTextFirstThenBitsInOrder", 0x8000 | 0x4000 | 0x0100, 6,
     "I/O operation aborted (timeout), Time limit exceeded, I/O completed"},
    {"LoadFailure", 0x8000, 0, "System error"},
    {"NotAvailable", 0x8000, 50, "Function not available"},
    {"NoRowFor9", 0x8000, 9, "Unknown Orvane plugin error"},
    {"NoRowFor25", 0x8000, 25, "Unknown Orvane plugin error"},
    {"NoRowFor60", 0x8000, 60, "Unknown Orvane plugin error"},
    {"NegativeIberr", 0x8000, -1, "Unknown Orvane plugin error"},
    {"ConfigurationWarning", 0x8000, 24, "Configuration warning"},
    {"BitsWithoutText", 0x0400 | 0x0200, 0, ""},
    {"UpperBitsAddNothing", 0x10000 | 0x8000, 2, "No listeners on the GPIB"},
    {"IberrIgnoredWithoutErr", 0x0008, 4, "Talker"},
    {"LongestText", 0xFFFF, 27,
     "Event notification was cancelled due to a reset of the interface, Time limit exceeded, "
     "END or EOS detected, SRQ line is asserted, Device requesting service, I/O completed, "
     "Lockout State, Remote State, Controller-In-Charge, ATN line is asserted, Talker, Listener, "
     "Device Trigger State, Device Clear State"},
};

class StateText : public testing::TestWithParam<StateCase> {};

TEST_P(StateText, ComposedFromIbstaAndIberr) {
  const StateCase& c = GetParam();
  ScriptSession session;
  driver::driverStatus().ibsta = c.ibsta;
  driver::driverStatus().iberr = c.iberr;
  // Taken after the session is built, so that strings made before this point do not count.
  const int madeBefore = static_cast<int>(session.host.stringsMade());
  EXPECT_EQ(session.stateString(), c.text);
  EXPECT_EQ(static_cast<int>(session.host.stringsMade()), madeBefore + 1) << "a string even for an empty text";
  EXPECT_EQ(session.stateString(), c.text) << "reading it twice gives the same text";
  EXPECT_EQ(driver::driverStatus().ibsta, c.ibsta) << "reading changes no status word";
  EXPECT_EQ(driver::driverStatus().iberr, c.iberr);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StateText, testing::ValuesIn(kStateCases),
                         [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(StateTextLength, LongestTextHas303Characters) {
  ScriptSession session;
  driver::driverStatus().ibsta = 0xFFFF;
  driver::driverStatus().iberr = 27;
  const std::string text = session.stateString();
  // 0xFFFF sets 16 bits, of which 0x0400 and 0x0200 have no text: 14 texts of 277 characters
  // together, plus 13 separators of 2, make 303.
  EXPECT_EQ(text.size(), 303u);
  EXPECT_TRUE(text.ends_with(", Device Clear State"));
}

TEST(StateTextHost, WithoutStringsTheGetterGivesNull) {
  ScriptSession session;
  session.host.service(host::Service::REALBuildString).offered = false;
  // This bit has a text, so the null below cannot stand for an empty state.
  driver::driverStatus().ibsta = 0x0100;
  EXPECT_EQ(session.property("StateString"), 0u);
  EXPECT_EQ(driver::driverStatus().ibsta, 0x0100);
}

TEST(Properties, RegisteredInOrderReadOnlyWithTheirTypes) {
  ScriptSession session;
  const std::pair<const char*, host::ValueType> expected[] = {
      {"StateString", host::ValueType::String}, {"ibsta", host::ValueType::Integer},
      {"iberr", host::ValueType::Integer},      {"ibcnt", host::ValueType::Integer},
      {"ibcntl", host::ValueType::Integer},
  };
  // Must stop the test on a mismatch, since the loop indexes the registered list by the expected
  // size.
  ASSERT_EQ(session.klass.properties.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(session.klass.properties[i].name, expected[i].first);
    EXPECT_EQ(session.klass.properties[i].type, expected[i].second);
    EXPECT_NE(session.klass.properties[i].getter, nullptr);
    EXPECT_EQ(session.klass.properties[i].setter, nullptr) << "read-only";
  }
}

TEST(Properties, IntegersAreTheStatusWordsExactly) {
  ScriptSession session;
  // 0xFFFF8000 is -32768 as an Integer, so a getter that cut the word to 16 bits or lost the sign
  // would show.
  driver::driverStatus() = {static_cast<std::int32_t>(0xFFFF8000u), -7, 123456789, 123456789};
  EXPECT_EQ(session.integerProperty("ibsta"), static_cast<std::int32_t>(0xFFFF8000u));
  EXPECT_EQ(session.integerProperty("iberr"), -7);
  EXPECT_EQ(session.integerProperty("ibcnt"), 123456789);
  EXPECT_EQ(session.integerProperty("ibcntl"), 123456789);
}

TEST(Properties, DescribeTheLastCallWhicheverInstanceMadeIt) {
  ScriptSession session;
  FakeDriverControl& fake = fake::fakeDriver();
  // The reply stays in force between calls; clearing it drops what an earlier test may have set,
  // such as a rejection, which would leave the counts untouched.
  fake.next = {};
  fake.next.ibsta = 0x2100;
  // otherCount stays 0, so an ibcnt of 17 shows that both counts come from user_ibcntl.
  fake.next.ibcntl = 17;
  unsigned char otherInstance = 0;
  const host::RegisteredMethod& ibclr = session.method("ibclr");
  const abi::Word ud = integerWord(3);
  // Called directly because session.call always passes the session's own instance.
  host::callHandler(ibclr.handler, &otherInstance, {&ud, 1});
  EXPECT_EQ(session.integerProperty("ibsta"), 0x2100);
  EXPECT_EQ(session.integerProperty("ibcnt"), 17);
  EXPECT_EQ(session.integerProperty("ibcntl"), 17);
  EXPECT_EQ(session.stateString(), "END or EOS detected, I/O completed");
}

}  // namespace
}  // namespace orvane::test
