// The recording fake GPIB-32.DLL: every entry of the one entry list records
// the words it received and answers with the reply the test set.
//
// Variants leave an export out by compiling it under another name
// (for example -Dibwrtkey=withheld_ibwrtkey), so the list stays the only one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/library_loader.h"
#include "platform/process.h"
#include "tests/fakedriver/entry_arguments.h"
#include "tests/fakedriver/fake_driver_control.h"

using namespace orvane::abi;
using orvane::fake::ArgumentKind;

extern "C" {
#define ORVANE_FAKE_STATUS_VARIABLE(name) ORVANE_EXPORT std::int32_t name = 0;
ORVANE_DRIVER_STATUS_VARIABLES(ORVANE_FAKE_STATUS_VARIABLE)
#undef ORVANE_FAKE_STATUS_VARIABLE
// The driver's other count variable; the binding must never read it.
ORVANE_EXPORT std::int32_t user_ibcnt = 0;
}

namespace {

FakeDriverControl control;

void countInEnvironment(const char* variable) {
  const char* current = std::getenv(variable);
  const std::string value = std::to_string((current ? std::atoi(current) : 0) + 1);
  orvane::platform::setEnvironmentVariable(variable, value);
}

// Counts the loads and releases of this library, which its own memory cannot.
// Its release leaves a system error code of its own, as code that runs at a
// release may, so that a caller who reads the code only afterwards shows.
struct LoadCounter {
  LoadCounter() { countInEnvironment(kFakeDriverLoadsVariable); }
  ~LoadCounter() {
    countInEnvironment(kFakeDriverReleasesVariable);
    orvane::platform::setLastSystemError(kFakeDriverReleaseError);
  }
} loadCounter;

template <class T>
std::intptr_t wordOf(T argument) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<std::intptr_t>(argument);
  else return static_cast<std::intptr_t>(argument);
}

// How many bytes the entry may write through an argument of this kind.
std::int32_t writableBytes(ArgumentKind kind, std::intptr_t countWord) {
  switch (kind) {
    case ArgumentKind::Out8: return 1;
    case ArgumentKind::Out16: return 2;
    case ArgumentKind::Out32: return 4;
    case ArgumentKind::Buffer: {
      const auto count = std::max<std::int32_t>(static_cast<std::int32_t>(countWord), 0);
      return control.next.bufferBytes > 0 ? std::min(count, control.next.bufferBytes) : count;
    }
    case ArgumentKind::ResultList: return static_cast<std::int32_t>(sizeof control.next.outBytes);
    default: return -1;  // not filled by the driver
  }
}

FakeDriverCall& nextRecord() {
  constexpr std::int32_t kKept = static_cast<std::int32_t>(std::size(control.calls));
  if (control.callCount >= kKept)
    std::memmove(&control.calls[0], &control.calls[1], sizeof(FakeDriverCall) * (kKept - 1));
  FakeDriverCall& call = control.calls[std::min(control.callCount, kKept - 1)];
  call = FakeDriverCall{};
  ++control.callCount;
  return call;
}

void recordSentBytes(FakeDriverCall& call, const char* text, bool counted, std::intptr_t countWord) {
  if (text == nullptr) return;
  const std::size_t limit = sizeof call.sentBytes;
  std::size_t length = counted ? static_cast<std::size_t>(std::max<std::intptr_t>(countWord, 0)) : std::strlen(text);
  if (counted && control.next.bufferBytes > 0) length = std::min(length, std::size_t(control.next.bufferBytes));
  call.sentByteCount = static_cast<std::int32_t>(std::min(length, limit));
  std::memcpy(call.sentBytes, text, static_cast<std::size_t>(call.sentByteCount));
}

void answer(EntryId id, const std::intptr_t* words, std::size_t count) {
  const std::size_t entry = static_cast<std::size_t>(id);
  const auto& arguments = orvane::fake::entryArguments(entry);
  ++control.callsPerEntry[entry];

  FakeDriverCall& call = nextRecord();
  call.entry = static_cast<std::int32_t>(entry);
  call.argumentCount = static_cast<std::int32_t>(count);
  std::copy(words, words + count, call.words);

  const bool rejected = control.next.rejectBeforeTransfer != 0;
  bool filled = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::intptr_t countWord = arguments.hasCountAfter(i) ? words[i + 1] : 0;
    if (arguments.kinds[i] == ArgumentKind::Text && call.sentByteCount == 0)
      recordSentBytes(call, reinterpret_cast<const char*>(words[i]), arguments.hasCountAfter(i), countWord);
    const std::int32_t allowed = writableBytes(arguments.kinds[i], countWord);
    if (rejected) {
      if (arguments.kinds[i] == ArgumentKind::Buffer && words[i] != 0)
        std::memset(reinterpret_cast<void*>(words[i]), kFakeDriverStaleByte, static_cast<std::size_t>(allowed));
      continue;
    }
    if (filled || allowed < 0) continue;
    filled = true;
    const std::int32_t length = std::clamp(control.next.outLength, 0, allowed);
    if (words[i] != 0)
      std::memcpy(reinterpret_cast<void*>(words[i]), control.next.outBytes,
                  std::min<std::size_t>(length, sizeof control.next.outBytes));
  }

  user_ibsta = control.next.ibsta;
  user_iberr = control.next.iberr;
  if (rejected) return;  // the counts stay as the last call left them
  user_ibcntl = control.next.ibcntl;
  user_ibcnt = control.next.otherCount;
}

template <EntryForm Form, class... A>
FormResultT<Form> respond(EntryId id, A... arguments) {
  const std::intptr_t words[] = {0, wordOf(arguments)...};
  answer(id, words + 1, sizeof...(A));
  if constexpr (Form != EntryForm::NoResult) return control.next.result;
}

}  // namespace

ORVANE_DRIVER_ENTRIES(ORVANE_DECLARE_DRIVER_EXPORT)

#define ORVANE_FAKE_DEFINE_ENTRY(name, form, ...)                                          \
  FormResultT<EntryForm::form> ORVANE_DRIVER_CALL name(ORVANE_PARAMS(__VA_ARGS__)) {       \
    return respond<EntryForm::form>(EntryId::name __VA_OPT__(, ORVANE_ARGS(__VA_ARGS__))); \
  }
ORVANE_DRIVER_ENTRIES(ORVANE_FAKE_DEFINE_ENTRY)
#undef ORVANE_FAKE_DEFINE_ENTRY

FakeDriverControl* ORVANE_DRIVER_CALL fakeDriverControl(void) { return &control; }

void ORVANE_DRIVER_CALL fakeDriverReset(void) { control = FakeDriverControl{}; }
