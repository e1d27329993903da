// ORVANE_INVARIANT itself: in a checked build a broken invariant stops the
// program at once with its file, line and condition on standard error; in
// any other build the condition is compiled but never evaluated.
#include <gtest/gtest.h>

#include "abi/invariant.h"

#if ORVANE_TEST_RELEASE_BUILD && ORVANE_CHECK_INVARIANTS
#error "an optimised release build checks no invariants: it must never stop its host"
#endif

namespace {

#if ORVANE_CHECK_INVARIANTS

TEST(InvariantDeathTest, ABrokenOneStopsTheProgramNamingItsPlaceAndCondition) {
  const int answer = 41;
  EXPECT_DEATH(ORVANE_INVARIANT(answer == 42), "invariant_test\\.cpp:[0-9]+: invariant broken: answer == 42");
}

TEST(Invariant, OneThatHoldsLetsTheProgramGoOn) {
  int evaluated = 0;
  ORVANE_INVARIANT(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
}

#else

TEST(Invariant, AnUncheckedBuildNeverEvaluatesTheCondition) {
  int evaluated = 0;
  ORVANE_INVARIANT(++evaluated == 0);  // would be broken, were it evaluated
  EXPECT_EQ(evaluated, 0);
}

#endif

}  // namespace
