// Every entry of the list, called with arguments it must refuse: a defined
// error status, never a crash.
#include <functional>
#include <type_traits>
#include <utility>

#include "tests/simdriver/sim_fixture.h"

namespace orvane::simtest {
namespace {
using namespace gpib;
using namespace ::orvane::abi;

// A pointer parameter is null even in first place, so an entry that starts with a name never sees
// `first`. The branch must be constexpr because the cast from an integer does not compile for
// pointer types.
template <class T>
T argument(std::size_t index, std::intptr_t first) {
  if constexpr (std::is_pointer_v<T>) return nullptr;
  else return index == 0 ? static_cast<T>(first) : T{};
}

// Calls `f` with `first` as its first argument, null pointers and zeros after.
template <class R, class... A, std::size_t... I>
void callWith(R(ORVANE_DRIVER_CALL* f)(A...), [[maybe_unused]] std::intptr_t first, std::index_sequence<I...>) {
  // With an entry that takes no arguments the pack is empty and `first` is unused, hence the
  // maybe_unused.
  f(argument<A>(I, first)...);
}
template <class R, class... A>
void callWith(R(ORVANE_DRIVER_CALL* f)(A...), std::intptr_t first) {
  callWith(f, first, std::index_sequence_for<A...>{});
}

struct EntryCall {
  const char* name;
  EntryForm form;
  std::function<void(std::intptr_t)> call;
};

// Every entry that takes arguments (the per-thread ones take none).
std::vector<EntryCall> entriesWithArguments() {
  // The lambdas look up the entry through sim() only when they are called, so building this list
  // does not load the library.
  std::vector<EntryCall> calls = {
#define ORVANE_SIMTEST_CALL(name, form, ...) \
  {#name, EntryForm::form, [](std::intptr_t first) { callWith(sim().name, first); }},
      ORVANE_DRIVER_ENTRIES(ORVANE_SIMTEST_CALL)
#undef ORVANE_SIMTEST_CALL
  };
  // The macro makes a call for each entry of the list, so the per-thread ones are taken out again
  // here.
  std::erase_if(calls, [](const EntryCall& c) { return c.form == EntryForm::PerThread; });
  return calls;
}

void PrintTo(const EntryCall& c, std::ostream* out) { *out << c.name; }

class EveryEntryTest : public SimBusTest, public ::testing::WithParamInterface<EntryCall> {};

// Null pointers go along with the bad descriptor. Which check comes first is up to the entry, so
// any of the four codes is accepted, but ERR must be set.
TEST_P(EveryEntryTest, RefusesAnUnknownDescriptorOrBoard) {
  const EntryCall& e = GetParam();
  for (std::intptr_t bad : {std::intptr_t{9999}, std::intptr_t{-1}, std::intptr_t{500}}) {
    e.call(bad);
    EXPECT_TRUE(ibsta() & ERR) << e.name << " with " << bad;
    EXPECT_TRUE(iberr() == EDVR || iberr() == ENEB || iberr() == ECAP || iberr() == EARG)
        << e.name << " left iberr " << iberr();
  }
}

// Runs once with board 0 and once with an open device. An entry may also succeed, for example when
// its other arguments are all zero and valid, so iberr is checked only when ERR is set.
TEST_P(EveryEntryTest, NullPointersWithAValidDescriptorAreRefusedOrHarmless) {
  const EntryCall& e = GetParam();
  const int device = open(1);
  for (std::intptr_t ud : {std::intptr_t{0}, std::intptr_t{device}}) {
    e.call(ud);
    if (ibsta() & ERR) {
      EXPECT_TRUE(iberr() == EARG || iberr() == ECAP || iberr() == EADR || iberr() == ECIC || iberr() == ENOL ||
                  iberr() == EABO || iberr() == EDVR || iberr() == ENEB || iberr() == ELCK || iberr() == ETAB)
          << e.name << " left iberr " << iberr();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EveryEntryTest, ::testing::ValuesIn(entriesWithArguments()),
                         [](const auto& info) { return std::string(info.param.name); });

// The counts are refused before anything reaches the bus, so the meter has no message afterwards.
TEST_F(SimBusTest, NegativeCountsAreArgumentErrors) {
  const int ud = open(1);
  char buffer[4];
  g.ibrd(ud, buffer, -1);
  EXPECT_EQ(iberr(), EARG);
  g.ibwrt(ud, "x", -5);
  EXPECT_EQ(iberr(), EARG);
  g.ibcmd(0, "x", -1);
  EXPECT_EQ(iberr(), EARG);
  g.ibrda(ud, buffer, -1);
  EXPECT_EQ(iberr(), EARG);
  EXPECT_TRUE(bench.meter->messages.empty());
}

// ibexpert reports failure by returning -1 instead of a status word, but both entries leave ECAP
// in iberr.
TEST_F(SimBusTest, UnofferedEntriesAnswerNoCapability) {
  EXPECT_TRUE(g.ibnotify(0, 0, 0, 0) & ERR);
  EXPECT_EQ(iberr(), ECAP);
  EXPECT_EQ(g.ibexpert(0, 0, 0, 0), -1);
  EXPECT_EQ(iberr(), ECAP);
}

}  // namespace
}  // namespace orvane::simtest
