// The simulated driver's entries called directly, in the order the input
// gives: any of the 89 entries with arguments of the kind it takes, and the
// fault controls, descriptor exhaustion and the clock in between.
// Asynchronous I/O races ibstop, ibwait and ibonl on the operation's thread.
//
// Within the documented limits: every text and buffer is the target's own,
// with a count no larger than it; address lists end with NOADDR; result
// lists hold what the call writes; nothing handed to a call is freed before
// the input ends and every operation is stopped.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "abi/driver_entries.h"
#include "abi/gpib_codes.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/sim_session.h"
#include "tests/fakedriver/entry_arguments.h"

namespace {

using namespace orvane;
using namespace orvane::abi;
using fake::ArgumentKind;
using fuzz::FuzzInput;

constexpr const char* kTarget = "driver";
constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::size_t kGuard = 16;  // sentinel bytes after every buffer

template <class T>
T as(std::intptr_t word) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(word);
  else return static_cast<T>(word);
}

template <class R, class... A>
struct Invoker {
  template <R (*Entry)(A...)>
  static std::int32_t call(const std::intptr_t* words) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->std::int32_t {
      if constexpr (std::is_void_v<R>) {
        Entry(as<A>(words[I])...);
        return 0;
      } else {
        return static_cast<std::int32_t>(Entry(as<A>(words[I])...));
      }
    }
    (std::index_sequence_for<A...>{});
  }
};

using EntryCall = std::int32_t (*)(const std::intptr_t*);
constexpr EntryCall kEntryCalls[] = {
#define ORVANE_FUZZ_ENTRY_CALL(name, form, ...) \
  &Invoker<FormResultT<EntryForm::form> __VA_OPT__(, ) __VA_ARGS__>::template call<&sim::entries::name>,
    ORVANE_DRIVER_ENTRIES(ORVANE_FUZZ_ENTRY_CALL)
#undef ORVANE_FUZZ_ENTRY_CALL
};

bool isEntry(std::size_t entry, EntryId id) { return entry == static_cast<std::size_t>(id); }

constexpr const char* kNames[] = {"dmm",   "psu",   "scope", "counter", "gen", "gpib0",
                                  "gpib1", "gpib3", "gpib4", "",        "DMM", "nosuch"};
constexpr std::uint16_t kAddresses[] = {5, 7, 10, 12, 22, 0, 1, 30, 31, 5 | 0x6000, 7 | 0x7E00, 0x00FF};

// Storage the target hands to calls; kept until the input ends.
struct Storage {
  std::vector<char> bytes;
  std::size_t size = 0;  // the part a call may use; sentinels follow
};

class Run {
 public:
  explicit Run(FuzzInput& in) : in_(in) {}

  void step() {
    constexpr std::size_t kControls = 8;
    const std::size_t choice = in_.below(kDriverEntryCount + kControls);
    if (choice < kDriverEntryCount) callEntry(choice);
    else control(choice - kDriverEntryCount);
  }

  // After every operation was stopped: nothing was written past a buffer.
  void checkStorage() const {
    for (const auto& storage : kept_)
      for (std::size_t i = storage->size; i < storage->bytes.size(); ++i)
        if (static_cast<std::uint8_t>(storage->bytes[i]) != kSentinel) fuzz::fault(kTarget, "a write past a buffer");
  }

 private:
  Storage& keep(std::size_t size) {
    auto storage = std::make_unique<Storage>();
    storage->bytes.assign(size + kGuard, static_cast<char>(kSentinel));
    storage->size = size;
    kept_.push_back(std::move(storage));
    return *kept_.back();
  }

  std::intptr_t text(std::size_t entry, std::size_t& length) {
    std::string value;
    if (isEntry(entry, EntryId::ibfindA) || isEntry(entry, EntryId::ibbnaA)) {
      value = in_.flag() ? kNames[in_.below(std::size(kNames))] : in_.bytes(40);
    } else if (isEntry(entry, EntryId::ibrdfA) || isEntry(entry, EntryId::ibwrtfA)) {
      value = scratchFile(in_.below(2));
    } else {
      value = in_.bytes(300);
    }
    length = value.size();
    Storage& storage = keep(length + 1);
    std::memcpy(storage.bytes.data(), value.data(), length);
    storage.bytes[length] = '\0';
    return reinterpret_cast<std::intptr_t>(storage.bytes.data());
  }

  static std::string scratchFile(std::size_t which) {
    static const std::string folder = [] {
      char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
      const char* made = mkdtemp(pattern);
      return std::string(made ? made : "/tmp");
    }();
    return folder + (which == 0 ? "/a.bin" : "/b.bin");
  }

  std::intptr_t descriptor() {
    const std::uint8_t choice = in_.byte() % 8;
    if (choice < 4 && !descriptors_.empty()) return descriptors_[in_.below(descriptors_.size())];
    if (choice < 6) return in_.below(4);  // a board
    return in_.integer();
  }

  void callEntry(std::size_t entry) {
    const fake::EntryArguments& arguments = fake::entryArguments(entry);
    std::array<std::intptr_t, fake::kMaxArguments> words{};
    std::array<std::size_t, fake::kMaxArguments> sizes{};  // of texts, buffers, result lists (entries)
    std::size_t listLength = 0;
    Storage* readBuffer = nullptr;
    for (std::size_t i = 0; i < arguments.count; ++i) {
      const ArgumentKind before = i > 0 ? arguments.kinds[i - 1] : ArgumentKind::Word;
      switch (arguments.kinds[i]) {
        case ArgumentKind::Integer:
          if (i > 0 &&
              (before == ArgumentKind::Text || before == ArgumentKind::Buffer || before == ArgumentKind::ResultList)) {
            // The count of what precedes: negative now and then, never larger than the storage.
            words[i] = in_.byte() % 16 == 0 ? -1 - static_cast<std::intptr_t>(in_.below(3))
                                            : static_cast<std::intptr_t>(in_.below(sizes[i - 1] + 1));
            if (in_.byte() % 64 == 0) words[i] = std::numeric_limits<std::int32_t>::min();
          } else {
            words[i] = i == 0 ? descriptor() : in_.integer();
          }
          break;
        case ArgumentKind::Word: words[i] = in_.flag() ? 0 : in_.integer(); break;
        case ArgumentKind::Text: words[i] = text(entry, sizes[i]); break;
        case ArgumentKind::Buffer: {
          Storage& storage = keep(in_.below(1025));
          sizes[i] = storage.size;
          words[i] = reinterpret_cast<std::intptr_t>(storage.bytes.data());
          if (!isEntry(entry, EntryId::ibrda)) readBuffer = &storage;
          break;
        }
        case ArgumentKind::AddressList: {
          listLength = in_.below(8);
          Storage& storage = keep((listLength + 1) * sizeof(std::uint16_t));
          auto* list = reinterpret_cast<std::uint16_t*>(storage.bytes.data());
          for (std::size_t n = 0; n < listLength; ++n)
            list[n] =
                in_.flag() ? kAddresses[in_.below(std::size(kAddresses))] : static_cast<std::uint16_t>(in_.word32());
          list[listLength] = 0xFFFF;
          words[i] = reinterpret_cast<std::intptr_t>(list);
          break;
        }
        case ArgumentKind::ResultList: {
          // One result per address of the list, or up to the limit that follows.
          const std::size_t entries = listLength + 1 + in_.below(32);
          Storage& storage = keep(entries * sizeof(std::int16_t));
          sizes[i] = entries;
          words[i] = reinterpret_cast<std::intptr_t>(storage.bytes.data());
          break;
        }
        case ArgumentKind::Out8: words[i] = reinterpret_cast<std::intptr_t>(keep(1).bytes.data()); break;
        case ArgumentKind::Out16: words[i] = reinterpret_cast<std::intptr_t>(keep(2).bytes.data()); break;
        case ArgumentKind::Out32: words[i] = reinterpret_cast<std::intptr_t>(keep(4).bytes.data()); break;
      }
    }
    const std::int32_t result = kEntryCalls[entry](words.data());
    checkAfter(entry, arguments, words, result, readBuffer);
  }

  void checkAfter(std::size_t entry, const fake::EntryArguments& arguments,
                  const std::array<std::intptr_t, fake::kMaxArguments>& words, std::int32_t result,
                  const Storage* readBuffer) {
    const std::int32_t status = sim::entries::ThreadIbsta();
    const std::int32_t count = sim::entries::ThreadIbcntl();
    const EntryForm form = kDriverEntries[entry].form;
    if (form == EntryForm::Status && result != status)
      fuzz::fault(kTarget, std::string(kDriverEntries[entry].name) + " returned other than ibsta");
    if (form == EntryForm::Descriptor) {
      if (result >= 0) descriptors_.push_back(result);
      else if (result != -1 || !(status & gpib::ERR)) fuzz::fault(kTarget, "a failed open without -1 and ERR");
    }
    if (readBuffer != nullptr) {
      // A read writes only the bytes it counts, never beyond the count it was given.
      // (A call that fails before it transfers leaves ibcntl as it was.)
      for (std::size_t i = 0; i + 1 < arguments.count; ++i) {
        if (arguments.kinds[i] != ArgumentKind::Buffer) continue;
        const std::intptr_t asked = words[i + 1];
        if (asked >= 0 && !(status & gpib::ERR) && count > asked)
          fuzz::fault(kTarget, std::string(kDriverEntries[entry].name) + " counted more than it may read");
        const std::size_t from = static_cast<std::size_t>(std::max<std::intptr_t>(asked, 0));
        for (std::size_t n = from; n < readBuffer->bytes.size(); ++n)
          if (static_cast<std::uint8_t>(readBuffer->bytes[n]) != kSentinel)
            fuzz::fault(kTarget, std::string(kDriverEntries[entry].name) + " wrote beyond its count");
      }
    }
  }

  void control(std::size_t which) {
    const char* name = kNames[in_.below(5)];
    switch (which) {
      case 0: simControlSetSrqStuck(static_cast<std::int32_t>(in_.below(5)), in_.flag()); break;
      case 1: simControlSetBusError(static_cast<std::int32_t>(in_.below(5)), in_.flag()); break;
      case 2: simControlSetPower(name, in_.flag()); break;
      case 3: simControlSetExtraDelay(name, static_cast<std::int64_t>(in_.below(65536)) * 100); break;
      case 4: simControlAdvance(static_cast<std::int64_t>(in_.below(65536)) * 1000); break;
      case 5:
        // Two thousand calls, the work of some ten inputs: one choice in 16 of these.
        if (in_.byte() % 16 == 0) exhaustDescriptors();
        break;
      case 6:
        simControlReset();
        descriptors_.clear();
        break;
      default: {
        // A burst of status calls while an operation may be running.
        const std::intptr_t ud = descriptor();
        for (int n = in_.below(4); n >= 0; --n) sim::entries::ibwait(static_cast<DriverInt>(ud), 0);
        break;
      }
    }
  }

  // Opens devices until none is left: then a clean refusal, and closing gives them back.
  // (When board 0 refuses the first open, for one, with an operation going on, nothing is checked.)
  void exhaustDescriptors() {
    std::vector<int> opened;
    for (int n = 0; n < 1100; ++n) {
      const int ud = sim::entries::ibdev(0, 5, 0, 13, 1, 0);
      if (ud < 0) break;
      opened.push_back(ud);
    }
    if (opened.empty()) return;
    if (opened.size() >= 1100) fuzz::fault(kTarget, "descriptors never ran out");
    if (sim::entries::ibdev(0, 5, 0, 13, 1, 0) != -1) fuzz::fault(kTarget, "an open beyond the last descriptor");
    for (int ud : opened) sim::entries::ibonl(ud, 0);
    const int again = sim::entries::ibdev(0, 5, 0, 13, 1, 0);
    if (again < 0) fuzz::fault(kTarget, "closed descriptors were not given back");
    descriptors_.push_back(again);
  }

  FuzzInput& in_;
  std::vector<std::intptr_t> descriptors_;
  std::vector<std::unique_ptr<Storage>> kept_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::useSimulatedTime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Run run(in);
  {
    fuzz::SimSession session;
    for (int steps = 0; !in.empty() && steps < 200; ++steps) run.step();
  }
  run.checkStorage();
  return 0;
}
