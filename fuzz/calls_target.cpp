// REALPluginMain, then the class's 68 handlers called with the arguments the
// input chooses: negative, extreme and boundary counts, Nil MemoryBlocks,
// empty (null) strings, and host services that fail. Built twice: against
// the simulated driver, and against the recording fake, whose every reply
// (result, status, bytes written) comes from the input.
//
// After each call: no string was released twice or unknown; the status
// properties are the driver's status, or one of the documented outcomes of a
// call the class refused or could not deliver; Status results are ibsta
// (simulated driver); out-values are the sign-widened bytes the driver wrote,
// and 0 when it wrote none (fake). After each input, once every reference the
// target held is given back, no string the module built is left.
//
// Within the documented limits: a send count never exceeds its String;
// address lists end with NOADDR inside their MemoryBlock; result blocks hold
// what the call writes; the Strings of asynchronous calls are kept, and their
// variables left alone, until the input ends and every operation is stopped.
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/driver_entries.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/class_under_test.h"
#include "host/runtime/host_runtime.h"
#include "platform/library_loader.h"
#include "tests/fakedriver/entry_arguments.h"
#if ORVANE_FUZZ_FAKE_DRIVER
#include "tests/fakedriver/fake_driver_control.h"
#else
#include "fuzz/sim_session.h"
#endif

namespace {

using namespace orvane;
using fake::ArgumentKind;
using fuzz::FuzzInput;

constexpr const char* kTarget = "calls";
constexpr std::int32_t kSentinel = 0x5A5A5A5A;

host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

// ---- the module and the driver ------------------------------------------------

struct Setup {
  fuzz::ClassUnderTest* klass = nullptr;
  std::vector<std::optional<std::size_t>> entries;  // the driver entry of each method
#if ORVANE_FUZZ_FAKE_DRIVER
  FakeDriverControl* control = nullptr;
#endif
};
Setup* setup = nullptr;

const std::vector<host::RegisteredMethod>& methods() { return setup->klass->definition().methods; }

std::optional<std::size_t> entryNamed(const std::string& method) {
  for (std::size_t i = 0; i < abi::kDriverEntryCount; ++i)
    if (method == abi::kDriverEntries[i].name || method + "A" == abi::kDriverEntries[i].name) return i;
  return std::nullopt;
}

abi::Word integerWord(std::int32_t value) { return static_cast<abi::Word>(static_cast<std::intptr_t>(value)); }
template <class T>
abi::Word pointerWord(T* pointer) {
  return reinterpret_cast<abi::Word>(pointer);
}

constexpr const char* kNames[] = {"dmm", "psu", "scope", "counter", "gen", "gpib0", "gpib1", "gpib4", "", "nosuch"};
constexpr std::uint16_t kAddresses[] = {5, 7, 10, 12, 22, 0, 1, 30, 31, 5 | 0x6000, 0x00FF};

std::string scratchFile(std::size_t which) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder + (which == 0 ? "/a.bin" : "/b.bin");
}

// ---- one input ---------------------------------------------------------------

class Run {
 public:
  explicit Run(FuzzInput& in) : in_(in), status_(kTarget, *setup->klass) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // What the script would give back at its end.
  ~Run() {
    for (abi::HostString string : strings_) runtime().release(string);
    for (abi::HostString string : slots_)
      if (string != nullptr) runtime().release(string);
    for (abi::HostObject block : blocks_) runtime().releaseMemoryBlock(block);
  }

  void call() {
    const std::size_t index = in_.below(methods().size());
    const host::RegisteredMethod& method = methods()[index];
    const auto& parameters = method.declaration.parameters;
    std::vector<abi::Word> words;
    std::vector<std::int32_t*> outValues(parameters.size(), nullptr);
    std::size_t textLength = 0, listLength = 0, resultEntries = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const host::Parameter& parameter = parameters[i];
      const host::Parameter* before = i > 0 ? &parameters[i - 1] : nullptr;
      if (parameter.type == host::ValueType::Integer && parameter.byRef) {
        integers_.push_back(kSentinel);
        outValues[i] = &integers_.back();
        words.push_back(pointerWord(outValues[i]));
      } else if (parameter.type == host::ValueType::Integer) {
        words.push_back(integerWord(integerArgument(i, before, textLength, resultEntries)));
      } else if (parameter.type == host::ValueType::String && parameter.byRef) {
        // A new variable each time: an asynchronous read's String stays where it was put.
        slots_.push_back(in_.flag() ? nullptr : runtime().makeString(in_.bytes(16)));
        words.push_back(pointerWord(&slots_.back()));
      } else if (parameter.type == host::ValueType::String) {
        const std::string text = textArgument(parameter.name);
        textLength = text.size();
        abi::HostString string = text.empty() && in_.flag() ? nullptr : runtime().makeString(text);
        if (string != nullptr) strings_.push_back(string);
        words.push_back(pointerWord(string));
      } else {
        words.push_back(pointerWord(blockArgument(parameter.name, listLength, resultEntries)));
      }
    }
    fuzz::HostFaults& faults = fuzz::hostFaults();
    faults.failedBuilds = in_.byte() % 16 == 0 ? 1 + in_.byte() % 2 : 0;
    faults.noBlockData = in_.byte() % 32 == 0;
#if ORVANE_FUZZ_FAKE_DRIVER
    FakeDriverReply& reply = setup->control->next;
    reply.result = in_.integer();
    reply.ibsta = in_.flag() ? in_.word32() : static_cast<std::int32_t>(in_.byte()) << 8;
    reply.iberr = in_.byte() % 32;
    reply.ibcntl = in_.integer();
    const std::string out = in_.bytes(sizeof reply.outBytes);
    std::memcpy(reply.outBytes, out.data(), out.size());
    reply.outLength = in_.flag() ? static_cast<std::int32_t>(out.size()) : in_.integer();
    const std::int32_t callsBefore = setup->control->callCount;
#endif

    const abi::Word result = host::callHandler(method.handler, setup->klass->instance(), words);
    faults = fuzz::HostFaults{};

    if (runtime().invalidReleases() != 0) fuzz::fault(kTarget, method.declaration.name + " released a string twice");
    [[maybe_unused]] const fuzz::Status now = status_.check(method.declaration.name);
    const std::optional<std::size_t> entry = setup->entries[index];
    if (entry && abi::kDriverEntries[*entry].form == abi::EntryForm::Descriptor &&
        static_cast<std::int32_t>(result) >= 0)
      descriptors_.push_back(static_cast<std::int32_t>(result));
#if ORVANE_FUZZ_FAKE_DRIVER
    const bool reached = setup->control->callCount != callsBefore;
    if (entry) checkOutValues(method, *entry, outValues, reached);
#else
    if (entry && abi::kDriverEntries[*entry].form == abi::EntryForm::Status &&
        static_cast<std::int32_t>(result) != now.ibsta)
      fuzz::fault(kTarget, method.declaration.name + " returned other than ibsta");
    for (std::int32_t* value : outValues)
      if (value != nullptr && *value == kSentinel && method.declaration.name != "iblck")
        fuzz::fault(kTarget, method.declaration.name + " left its out-value unwritten");
#endif
  }

 private:
  std::int32_t integerArgument(std::size_t i, const host::Parameter* before, std::size_t textLength,
                               std::size_t resultEntries) {
    if (before != nullptr && before->type == host::ValueType::String && !before->byRef) {
      // A send count: within the String, now and then negative.
      if (in_.byte() % 16 == 0) return -1 - static_cast<std::int32_t>(in_.below(2));
      return static_cast<std::int32_t>(in_.below(textLength + 1));
    }
    if (before != nullptr && before->type == host::ValueType::MemoryBlock) {
      // FindLstn's limit: at most what the result block holds.
      if (in_.byte() % 16 == 0) return -1;
      return static_cast<std::int32_t>(in_.below(resultEntries + 1));
    }
    if (before != nullptr && before->type == host::ValueType::String && before->byRef) {
      // A read count: the class sizes its buffer by it. The largest are rare,
      // since a buffer of 2 GB costs the sanitizer a quarter of that to free.
      if (in_.byte() % 32 == 0) return in_.flag() ? std::numeric_limits<std::int32_t>::max() : 1 << 20;
      if (in_.byte() % 16 == 0) return -1 - static_cast<std::int32_t>(in_.below(2));
      return static_cast<std::int32_t>(in_.below(1025));
    }
    if (i == 0) {
      const std::uint8_t choice = in_.byte() % 8;
      if (choice < 4 && !descriptors_.empty()) return descriptors_[in_.below(descriptors_.size())];
      if (choice < 6) return static_cast<std::int32_t>(in_.below(4));
    }
    return in_.integer();
  }

  std::string textArgument(const std::string& name) {
    if (name == "flname") return scratchFile(in_.below(2));
    if ((name == "udname" || name == "bname") && in_.flag()) return kNames[in_.below(std::size(kNames))];
    return in_.bytes(300);
  }

  abi::HostObject blockArgument(const std::string& name, std::size_t& listLength, std::size_t& resultEntries) {
    if (in_.byte() % 32 == 0) return nullptr;  // Nil
    abi::HostObject block = nullptr;
    if (name == "result") {
      resultEntries = listLength + 1 + in_.below(32);
#if ORVANE_FUZZ_FAKE_DRIVER
      // The fake writes as many of its reply's bytes as it has into a result list.
      block = runtime().makeMemoryBlock(std::max(resultEntries * 2, sizeof(FakeDriverReply::outBytes)));
#else
      block = runtime().makeMemoryBlock(resultEntries * 2);
#endif
    } else {
      listLength = in_.below(8);
      block = runtime().makeMemoryBlock((listLength + 1) * 2);
      std::uint8_t* bytes = runtime().memoryBlockBytes(block).data();
      for (std::size_t n = 0; n <= listLength; ++n) {
        const std::uint16_t address = n == listLength ? 0xFFFF
                                      : in_.flag()    ? kAddresses[in_.below(std::size(kAddresses))]
                                                      : static_cast<std::uint16_t>(in_.word32());
        std::memcpy(bytes + 2 * n, &address, 2);
      }
    }
    blocks_.push_back(block);
    return block;
  }

#if ORVANE_FUZZ_FAKE_DRIVER
  // The fake writes through the first argument it can fill: when that is an
  // out-value, the variable holds those bytes widened with their sign.
  void checkOutValues(const host::RegisteredMethod& method, std::size_t entry,
                      const std::vector<std::int32_t*>& outValues, bool reached) {
    const fake::EntryArguments& arguments = fake::entryArguments(entry);
    const FakeDriverReply& reply = setup->control->next;
    bool filledBefore = false;
    for (std::size_t i = 0; i < arguments.count && i < outValues.size(); ++i) {
      const ArgumentKind kind = arguments.kinds[i];
      std::size_t width = kind == ArgumentKind::Out8    ? 1
                          : kind == ArgumentKind::Out16 ? 2
                          : kind == ArgumentKind::Out32 ? 4
                                                        : 0;
      const bool fillable = width > 0 || kind == ArgumentKind::Buffer || kind == ArgumentKind::ResultList;
      if (width > 0 && outValues[i] != nullptr) {
        const bool handedOn = method.declaration.name == "iblck";  // the script's own variable
        std::int32_t expected = handedOn ? kSentinel : 0;
        if (reached && !filledBefore) {
          const std::size_t written =
              static_cast<std::size_t>(std::clamp(reply.outLength, 0, static_cast<std::int32_t>(width)));
          std::uint8_t cell[4] = {};
          if (handedOn) std::memcpy(cell, &expected, 4);
          std::memcpy(cell, reply.outBytes, written);
          if (handedOn) std::memcpy(&expected, cell, 4);
          else if (width == 1) expected = static_cast<std::int8_t>(cell[0]);
          else if (width == 2) expected = static_cast<std::int16_t>(cell[0] | cell[1] << 8);
          else std::memcpy(&expected, cell, 4);
        }
        if (*outValues[i] != expected)
          fuzz::fault(kTarget, method.declaration.name + ": the out-value is not what the driver wrote, widened");
      }
      filledBefore = filledBefore || fillable;
    }
  }
#endif

  FuzzInput& in_;
  fuzz::StatusRules status_;
  std::vector<std::int32_t> descriptors_;
  std::vector<abi::HostString> strings_;
  std::deque<abi::HostString> slots_;  // stable addresses
  std::deque<std::int32_t> integers_;  // stable addresses
  std::vector<abi::HostObject> blocks_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if !ORVANE_FUZZ_FAKE_DRIVER
  fuzz::useSimulatedTime();
#endif
  setup = new Setup;
  setup->klass = &fuzz::ClassUnderTest::get(kTarget);
  for (const host::RegisteredMethod& method : methods()) setup->entries.push_back(entryNamed(method.declaration.name));
#if ORVANE_FUZZ_FAKE_DRIVER
  auto control = reinterpret_cast<decltype(&fakeDriverControl)>(
      platform::findExport(setup->klass->driverLibrary(), "fakeDriverControl"));
  if (control == nullptr) fuzz::fault(kTarget, "the driver is not the recording fake");
  setup->control = control();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t stringsBefore = runtime().liveStrings();
  {
#if ORVANE_FUZZ_FAKE_DRIVER
    *setup->control = FakeDriverControl{};
#endif
    Run run(in);
    {
#if !ORVANE_FUZZ_FAKE_DRIVER
      fuzz::SimSession session;  // its end stops every operation before the strings go
#endif
      for (int calls = 0; !in.empty() && calls < 64; ++calls) run.call();
    }
  }
  if (runtime().liveStrings() != stringsBefore) fuzz::fault(kTarget, "a string the module built was never released");
  return 0;
}
