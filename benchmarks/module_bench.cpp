// The module's cost over the driver: its handlers, called the way the host
// calls them, against the same driver entries called directly.
//
//   module_bench --module PATH --driver-dir DIR --mode stub|bus [--label TEXT] [--quick]
//
// stub: DIR holds the benchmarks' stub driver; methods, getters, StateString, ibrd.
// bus:  DIR holds a simulated driver (or one in front of it); *IDN? round trips.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchmarks/harness.h"
#include "benchmarks/lean_host.h"
#include "platform/library_loader.h"

namespace {

using namespace orvane;
using namespace orvane::benchmark;

using Int = std::int32_t;
using StatusMethod = Int(ORVANE_HOST_CALL*)(void*, Int);
using IntegerGetter = Int(ORVANE_HOST_CALL*)(void*);
using StringGetter = abi::HostString(ORVANE_HOST_CALL*)(void*);
using ReadMethod = Int(ORVANE_HOST_CALL*)(void*, Int, abi::HostString*, Int);
using WriteMethod = Int(ORVANE_HOST_CALL*)(void*, Int, abi::HostString, Int);

using DriverStatusEntry = Int(ORVANE_DRIVER_CALL*)(Int);
using DriverRead = Int(ORVANE_DRIVER_CALL*)(Int, void*, Int);
using DriverWrite = Int(ORVANE_DRIVER_CALL*)(Int, const char*, Int);
using DriverDevice = Int(ORVANE_DRIVER_CALL*)(Int, Int, Int, Int, Int, Int);
using StubAnswer = void(ORVANE_DRIVER_CALL*)(Int, Int, Int);

// Its address is passed to each handler as the object pointer that the host would supply.
unsigned char instance = 0;

// The cast is unchecked, so F must match the export's signature and calling convention. A missing
// export ends the program in requiredExport, so callers need no null test.
template <class F>
F entry(void* library, const char* name) {
  return reinterpret_cast<F>(requiredExport(library, name));
}
template <class F>
F handler(abi::HandlerAddress address) {
  return reinterpret_cast<F>(address);
}

// Time limit exceeded, END, SRQI, RQS, CMPL and the eight state bits, with ERR
// and the longest error text: every piece of the text at once.
constexpr Int kEveryTextBit = 0x8000 | 0x4000 | 0x2000 | 0x1000 | 0x0800 | 0x0100 | 0x00FF;
constexpr Int kLongestErrorCode = 27;
// benchStub stops when the module's text for the bits and error code above has another length, so
// a change of that wording means changing this number and the row's title too.
constexpr std::size_t kLongestStateText = 303;

// Times the module against a driver that does almost no work, so the difference is the module's
// own cost. The answer set through stubAnswer holds for every later driver call, which makes the
// order of the sections below matter.
void benchStub(const Settings& settings, const host::RegisteredClass& definition, void* driver) {
  const auto directClear = entry<DriverStatusEntry>(driver, "ibclr");
  const auto directRead = entry<DriverRead>(driver, "ibrd");
  const auto answer = entry<StubAnswer>(driver, "stubAnswer");
  // Volatile because driver calls change these variables behind the compiler's back. It also
  // forces a real load in each pass of the getter's baseline loop.
  const auto* readCount = static_cast<volatile Int*>(requiredExport(driver, "user_ibcntl"));
  const auto* driverIbsta = static_cast<volatile Int*>(requiredExport(driver, "user_ibsta"));
  const auto clear = handler<StatusMethod>(methodHandler(definition, "ibclr"));
  const auto getIbsta = handler<IntegerGetter>(propertyGetter(definition, "ibsta"));
  const auto getStateString = handler<StringGetter>(propertyGetter(definition, "StateString"));
  const auto read = handler<ReadMethod>(methodHandler(definition, "ibrd"));

  answer(0x0100, 0, 0);
  // Both sides store their result in sink, so neither loop can be optimised away.
  compareAndPrint(
      settings, "ibclr through the module", [&] { sink = static_cast<std::uintptr_t>(clear(&instance, 0)); },
      "ibclr of the stub called directly", [&] { sink = static_cast<std::uintptr_t>(directClear(0)); });
  compareAndPrint(
      settings, "ibsta getter", [&] { sink = static_cast<std::uintptr_t>(getIbsta(&instance)); },
      "a plain read of the driver's user_ibsta", [&] { sink = static_cast<std::uintptr_t>(*driverIbsta); });

  answer(kEveryTextBit, kLongestErrorCode, 0);
  // stubAnswer only records the answer. The status variables change when a driver entry runs, so
  // this call has to come before StateString is read.
  clear(&instance, 0);
  const abi::HostString longest = getStateString(&instance);
  if (leanBytes(longest).size() != kLongestStateText) {
    std::fprintf(stderr, "benchmark: the longest StateString has %zu bytes, not %zu\n", leanBytes(longest).size(),
                 kLongestStateText);
    std::exit(1);
  }
  // Copied before the unlock, because leanBytes only points into the record, which may be reused
  // once released.
  const std::string text(leanBytes(longest));
  leanUnlockString(longest);
  compareAndPrint(
      settings, "StateString, longest (303 characters)",
      [&] {
        const abi::HostString string = getStateString(&instance);
        sink = reinterpret_cast<std::uintptr_t>(string);
        leanUnlockString(string);
      },
      "a host string of the same 303 bytes",
      [&] {
        // 303 bytes fall in size class 4 (303 / 64), which the lean host keeps, so after the first
        // pass this reuses the record just released instead of calling malloc.
        const abi::HostString string = leanBuildString(text.data(), static_cast<Int>(text.size()));
        sink = reinterpret_cast<std::uintptr_t>(string);
        leanUnlockString(string);
      });

  answer(0x2100, 0, 0);  // END, CMPL
  // The 16-byte strings come from the kept records. The two larger sizes lie beyond the last size
  // class, so the lean host allocates and frees a record for each of their strings.
  for (const Int size : {16, 64 * 1024, 1024 * 1024}) {
    abi::HostString variable = nullptr;
    abi::HostString directVariable = nullptr;
    const std::string sizeText = size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + " MiB"
                                 : size >= 1024      ? std::to_string(size / 1024) + " KiB"
                                                     : std::to_string(size) + " B";
    compareAndPrint(
        settings, "ibrd of " + sizeText,
        [&] { sink = static_cast<std::uintptr_t>(read(&instance, 0, &variable, size)); },
        "malloc, stub fill, host string, memcpy",
        [&] {
          // Does by hand what the row's title lists: a temporary buffer, the driver's read, a new
          // host string and a copy into it.
          void* buffer = std::malloc(static_cast<std::size_t>(size));
          sink = static_cast<std::uintptr_t>(directRead(0, buffer, size));
          // Read before another driver call can overwrite it. The string gets the length the
          // driver reported, not the length requested.
          const Int count = *readCount;
          const abi::HostString string = leanBuildString(nullptr, count);
          // The string was built from null, so its text is still unset. Writing through the view
          // is acceptable here because nobody else holds this new string yet.
          std::memcpy(const_cast<char*>(leanBytes(string).data()), buffer, static_cast<std::size_t>(count));
          // Drops the previous pass's string, so only one stays alive however many passes run. The
          // first pass passes null, which leanUnlockString ignores.
          leanUnlockString(directVariable);
          directVariable = string;
          std::free(buffer);
        });
    // The lambdas capture by reference, so both variables still hold the strings of their last
    // pass. Comparing them catches a wrong length as well as wrong bytes.
    if (leanBytes(variable) != leanBytes(directVariable)) {
      std::fprintf(stderr, "benchmark: ibrd of %d bytes delivered other bytes than the driver read\n", size);
      std::exit(1);
    }
    leanUnlockString(variable);
    leanUnlockString(directVariable);
  }
}

// Times complete query and answer exchanges, through the module and directly, on one device
// descriptor. The descriptor is opened on the driver itself and then handed to the module's
// handlers, so both sides must use the same loaded driver.
void benchBus(const Settings& settings, const host::RegisteredClass& definition, void* driver,
              const std::string& label) {
  const auto directDevice = entry<DriverDevice>(driver, "ibdev");
  const auto directWrite = entry<DriverWrite>(driver, "ibwrt");
  const auto directRead = entry<DriverRead>(driver, "ibrd");
  const auto write = handler<WriteMethod>(methodHandler(definition, "ibwrt"));
  const auto read = handler<ReadMethod>(methodHandler(definition, "ibrd"));

  constexpr Int kAddress = 3, kTimeout1s = 11;
  const Int device = directDevice(0, kAddress, 0, kTimeout1s, 1, 0);
  if (device < 0) {
    std::fprintf(stderr, "benchmark: no device at address %d on the simulated bus\n", kAddress);
    std::exit(1);
  }
  static const char kQuery[] = "*IDN?\n";
  // Leaves out the terminating zero, so six bytes are sent, the last being the newline.
  constexpr Int kQueryLength = sizeof kQuery - 1;
  constexpr Int kAnswerRoom = 100;
  // Built once outside the timed code, so the row does not include the cost of making the query
  // string.
  const abi::HostString query = leanBuildString(kQuery, kQueryLength);
  abi::HostString answer = nullptr;
  char directAnswer[kAnswerRoom];
  const Comparison result = compareAndPrint(
      settings, "*IDN? round trip through the module (" + label + ")",
      [&] {
        // The write must come first, since the instrument has nothing to say until it is asked.
        // Reading the answer in the same operation leaves none pending for the next one.
        write(&instance, device, query, kQueryLength);
        sink = static_cast<std::uintptr_t>(read(&instance, device, &answer, kAnswerRoom));
      },
      "the same driver called directly",
      [&] {
        directWrite(device, kQuery, kQueryLength);
        sink = static_cast<std::uintptr_t>(directRead(device, directAnswer, kAnswerRoom));
      });
  // Guards against reporting the speed of exchanges that failed.
  if (leanBytes(answer).empty()) {
    std::fprintf(stderr, "benchmark: the simulated instrument did not answer *IDN?\n");
    std::exit(1);
  }
  // The figure is nanoseconds per round trip, so 20000 ns prints as 50000 per second.
  std::printf("value\tround trips per second, %s, through the module\t%.0f\n", label.c_str(), 1e9 / result.figure);
  std::printf("value\tround trips per second, %s, directly\t%.0f\n", label.c_str(), 1e9 / result.baseline);
  leanUnlockString(answer);
  leanUnlockString(query);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = settingsFrom(argc, argv);
  const std::string modulePath = option(argc, argv, "--module", "");
  const std::string driverFolder = option(argc, argv, "--driver-dir", "");
  const std::string mode = option(argc, argv, "--mode", "stub");
  // An absent mode means stub; any other unknown word is refused before a library is loaded.
  if (modulePath.empty() || driverFolder.empty() || (mode != "stub" && mode != "bus")) {
    std::fprintf(stderr,
                 "usage: module_bench --module PATH --driver-dir DIR --mode stub|bus [--label TEXT] [--quick]\n");
    return 2;
  }
  // Has to precede loading the module, which looks the driver up by name. Module and benchmark
  // must share one loaded copy, because the stub's answer and the status variables live inside it.
  useDriverFolder(driverFolder);
  const std::string driverPath = driverFolder + "/" + abi::kDriverLibraryName;
  void* driver = platform::loadLibraryFile(driverPath.c_str());
  if (driver == nullptr) {
    std::fprintf(stderr, "benchmark: cannot load %s\n", driverPath.c_str());
    return 2;
  }
  const host::RegisteredClass definition = loadModuleClass(modulePath);
  // The label is read for bus runs only, where it tells apart the rows of different drivers.
  if (mode == "stub") benchStub(settings, definition, driver);
  else benchBus(settings, definition, driver, option(argc, argv, "--label", "simulated driver"));
  return 0;
}
