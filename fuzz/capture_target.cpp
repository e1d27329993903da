// The capture driver recording, with the recording fake as the real driver:
// any entry in any order, counts larger than the buffers, which end at a
// guard page, replies the input chooses (rejected calls keep a stale count),
// and between calls the frees a script's assignments cause. The capture
// driver is loaded afresh every kInputsPerLoad inputs, recording to a new
// file, so that the recording stays small however long the run.
//
// Checks: no byte outside a live buffer is read (the guard pages; ASan), and
// every line an input added to the recording reads back.
//
// Within what the driver itself guarantees (and the target's own opening of
// its descriptors: ibdev and ibfind are not among the entries called): the fake never reports more
// bytes moved than the buffer holds and the count allows, names are
// terminated, result storage holds what the entry may write, and a buffer
// is freed only once no asynchronous read holds it any more (the read ended
// with its start failing, a call on its descriptor showing CMPL, ibstop, or
// ibonl of the descriptor or its board).
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "abi/driver_entries.h"
#include "abi/entry_roles.h"
#include "abi/gpib_codes.h"
#include "fuzz/fuzz_input.h"
#include "iotrace/trace_record.h"
#include "platform/guarded_memory.h"
#include "platform/library_loader.h"
#include "platform/process.h"
#include "tests/fakedriver/export_calls.h"
#include "tests/fakedriver/fake_driver_control.h"

namespace {

using namespace orvane;
using abi::ArgRole;
using abi::EntryId;
using fuzz::FuzzInput;

constexpr const char* kTarget = "capture";
constexpr std::size_t kBuffers = 4;
constexpr std::size_t kLargest = 64;
constexpr int kMaxCalls = 48;
constexpr int kInputsPerLoad = 1024;
// Two boards, and a device opened on each at the start of every input.
constexpr std::int32_t kBoards[] = {0, 1};
constexpr std::int32_t kDevices[] = {32, 33};

using ControlFunction = FakeDriverControl*(ORVANE_DRIVER_CALL*)();

FakeDriverControl& fakeControl() {
  static FakeDriverControl* control = [] {
    platform::LibraryHandle fake = platform::loadLibraryFile(ORVANE_FUZZ_FAKE_FILE);
    if (fake == nullptr) fuzz::fault(kTarget, "cannot load the fake driver");
    return reinterpret_cast<ControlFunction>(platform::findExport(fake, "fakeDriverControl"))();
  }();
  return *control;
}

std::string recordingPath() { return "/tmp/orvane-fuzz-capture-" + std::to_string(getpid()) + ".jsonl"; }

// A buffer a script's String holds, freed when the script assigns another.
struct Held {
  std::unique_ptr<platform::GuardedBytes> bytes;
  int readsHolding = 0;  // asynchronous reads started on it and not yet ended
};

struct PendingRead {
  std::int32_t ud;
  std::size_t buffer;
  std::int32_t capacity;  // the smaller of its count and its buffer
};

struct Session {
  Held buffers[kBuffers];
  std::vector<PendingRead> reads;
  // Storage the driver fills, as large as any entry writes (a result list,
  // the found addresses up to their limit), and an address list and a name.
  std::uint8_t results[1024] = {};
  std::uint16_t listeners[3] = {22, 5, gpib::NOADDR};
  char name[8] = "dev22";

  void replace(std::size_t k, std::size_t size) {
    if (buffers[k].readsHolding > 0) return;
    buffers[k].bytes = std::make_unique<platform::GuardedBytes>(size);
    for (std::size_t i = 0; i < size; ++i) buffers[k].bytes->data()[i] = static_cast<std::uint8_t>('a' + i % 26);
  }
  std::optional<std::int32_t> boardOf(std::int32_t ud) const {
    for (std::size_t i = 0; i < std::size(kDevices); ++i)
      if (kDevices[i] == ud) return kBoards[i];
    return std::nullopt;
  }
  void end(const PendingRead& read) { --buffers[read.buffer].readsHolding; }
  // The reads a call ends, as the driver ends them.
  void endReads(EntryId entry, std::int32_t ud, std::int32_t ibsta) {
    const bool complete = (ibsta & gpib::CMPL) != 0;
    std::erase_if(reads, [&](const PendingRead& r) {
      const bool ends = r.ud == ud ? complete || entry == EntryId::ibstop || entry == EntryId::ibonl
                                   : entry == EntryId::ibonl && boardOf(r.ud) == ud;
      if (ends) end(r);
      return ends;
    });
  }
  // The most bytes a call that completes a read on `ud` may report.
  std::int32_t readCapacity(std::int32_t ud) const {
    for (const PendingRead& r : reads)
      if (r.ud == ud) return r.capacity;
    return -1;
  }
};

std::int32_t statusBits(FuzzInput& in) {
  constexpr std::int32_t kBits[] = {
      0, gpib::CMPL, gpib::END | gpib::CMPL, gpib::ERR | gpib::CMPL, gpib::ERR | gpib::TIMO | gpib::CMPL, gpib::ERR};
  const std::uint8_t choice = in.byte();
  return choice < 240 ? kBits[choice % std::size(kBits)] : in.word32();
}

bool opensDescriptor(EntryId entry) {
  return entry == EntryId::ibdev || entry == EntryId::ibfindA || entry == EntryId::ibfindW;
}

void oneCall(FuzzInput& in, Session& s, platform::LibraryHandle capture) {
  // Half the calls of the entries that move bytes or end reads, the others of any entry.
  constexpr EntryId kFocus[] = {EntryId::ibrda,   EntryId::ibwait, EntryId::ibstop, EntryId::ibonl,
                                EntryId::ibrd,    EntryId::ibwrt,  EntryId::ibwrta, EntryId::ibcmd,
                                EntryId::Receive, EntryId::Send,   EntryId::ibclr};
  auto entry = in.flag() ? kFocus[in.below(std::size(kFocus))] : static_cast<EntryId>(in.below(abi::kDriverEntryCount));
  if (opensDescriptor(entry)) entry = EntryId::ibwait;
  const abi::EntryRoles& roles = abi::entryRoles(entry);
  std::intptr_t words[abi::kMaxArguments] = {};
  std::optional<std::size_t> bufferAt;  // the argument that is a buffer of ours
  std::optional<std::size_t> buffer;
  std::optional<std::int32_t> ud;
  for (std::size_t i = 0; i < roles.count; ++i) {
    switch (roles.roles[i]) {
      case ArgRole::Ud: {
        const std::int32_t uds[] = {kBoards[0], kBoards[1], kDevices[0], kDevices[1]};
        ud = uds[in.below(std::size(uds))];
        words[i] = *ud;
        break;
      }
      case ArgRole::Board: words[i] = kBoards[in.below(std::size(kBoards))]; break;
      case ArgRole::Data:
      case ArgRole::Commands:
      case ArgRole::Buffer:
      case ArgRole::AsyncBuffer: {
        const std::size_t k = in.below(kBuffers);
        if (!s.buffers[k].bytes) s.replace(k, 1 + in.below(kLargest));
        words[i] = reinterpret_cast<std::intptr_t>(s.buffers[k].bytes->data());
        bufferAt = i;
        buffer = k;
        break;
      }
      case ArgRole::Name: words[i] = reinterpret_cast<std::intptr_t>(s.name); break;
      case ArgRole::AddressList: words[i] = reinterpret_cast<std::intptr_t>(s.listeners); break;
      case ArgRole::Word: words[i] = in.integer(); break;
      default:
        if (abi::fillsOneValue(roles.roles[i]) || roles.roles[i] == ArgRole::Results ||
            roles.roles[i] == ArgRole::Found) {
          words[i] = reinterpret_cast<std::intptr_t>(s.results);
        } else {
          words[i] = in.integer();
        }
        break;
    }
  }
  const std::int32_t count =
      bufferAt && *bufferAt + 1 < roles.count ? static_cast<std::int32_t>(words[*bufferAt + 1]) : 0;
  const std::int32_t size = buffer ? static_cast<std::int32_t>(s.buffers[*buffer].bytes->size()) : 0;
  // An asynchronous write the driver takes is read whole by the driver: its count stays within its buffer.
  const bool writesLater = entry == EntryId::ibwrta || entry == EntryId::ibcmda;

  FakeDriverControl& control = fakeControl();
  FakeDriverReply& reply = control.next;
  reply = {};
  reply.ibsta = statusBits(in);
  reply.iberr = in.below(32);
  reply.result = in.flag() ? reply.ibsta : in.integer();
  reply.rejectBeforeTransfer = in.flag() || (writesLater && count > size) ? 1 : 0;
  // A rejected call moved nothing, so its error is not EABO (which counts what moved).
  if (reply.rejectBeforeTransfer) reply.ibsta |= gpib::ERR;
  if (reply.rejectBeforeTransfer && reply.iberr == gpib::EABO) reply.iberr = gpib::EOIP;
  reply.bufferBytes = size;
  // Honest counts: no more than the call's buffer holds and its count allows,
  // nor, for a call that completes a read, than that read's buffer.
  std::int32_t most = in.integer();
  if (buffer) most = std::clamp(most, 0, std::max(0, std::min(count, size)));
  if (ud && (reply.ibsta & gpib::CMPL) && s.readCapacity(*ud) >= 0)
    most = std::clamp(most, 0, std::max(0, s.readCapacity(*ud)));
  reply.ibcntl = most;
  const std::string out = in.bytes(sizeof reply.outBytes);
  std::copy(out.begin(), out.end(), reply.outBytes);
  reply.outLength = static_cast<std::int32_t>(out.size());

  void* address = platform::findExport(capture, roles.name);
  if (address == nullptr) fuzz::fault(kTarget, std::string("no export ") + roles.name);
  fake::callExport(entry, address, words);

  const std::int32_t ibsta = reply.ibsta;
  if (ud) s.endReads(entry, *ud, ibsta);
  if (entry == EntryId::ibrda && ud && buffer && !(ibsta & (gpib::ERR | gpib::CMPL))) {
    s.reads.push_back({*ud, *buffer, std::max(0, std::min(count, size))});
    ++s.buffers[*buffer].readsHolding;
  }
}

// The lines added to the recording since `from` (the file's mapped room
// beyond its records holds zeros), each of which must read back.
std::streamoff checkRecording(const std::string& path, std::streamoff from) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fuzz::fault(kTarget, "no recording at " + path);
  file.seekg(from);
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line.front() == '\0') break;
    const iotrace::ParsedLine parsed = iotrace::parseJsonLine(line);
    if (!parsed.problem.empty()) fuzz::fault(kTarget, "a recorded line does not read back: " + parsed.problem);
    from += static_cast<std::streamoff>(line.size() + 1);
  }
  return from;
}

struct Loaded {
  platform::LibraryHandle capture = nullptr;
  int inputs = 0;
  std::streamoff checked = 0;  // the recording's bytes read back so far
};

// The capture driver, loaded afresh (with a new recording) when it has served its inputs.
Loaded& loadedCapture() {
  static Loaded loaded;
  if (loaded.capture != nullptr && loaded.inputs < kInputsPerLoad) return loaded;
  if (loaded.capture == nullptr) std::atexit([] { std::remove(recordingPath().c_str()); });
  const std::string path = recordingPath();
  if (loaded.capture != nullptr) platform::releaseLibrary(loaded.capture);
  std::remove(path.c_str());
  platform::setEnvironmentVariable("ORVANE_CAPTURE_DRIVER", ORVANE_FUZZ_FAKE_FILE);
  platform::setEnvironmentVariable("ORVANE_CAPTURE_FILE", path);
  fakeControl();
  loaded = {platform::loadLibraryFile(ORVANE_FUZZ_CAPTURE_FILE), 0, 0};
  if (loaded.capture == nullptr) fuzz::fault(kTarget, "cannot load the capture driver");
  // The driver's sink lives as long as the library, which this target
  // unloads: what its first call allocates is kept on purpose.
  __lsan::ScopedDisabler keep;
  using ThreadFunction = abi::DriverFunction<std::int32_t>;
  reinterpret_cast<ThreadFunction>(platform::findExport(loaded.capture, "ThreadIbsta"))();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Loaded& loaded = loadedCapture();
  ++loaded.inputs;
  FakeDriverControl& control = fakeControl();
  auto call = [&](EntryId entry, std::initializer_list<std::intptr_t> arguments) {
    std::intptr_t words[abi::kMaxArguments] = {};
    std::copy(arguments.begin(), arguments.end(), words);
    fake::callExport(entry, platform::findExport(loaded.capture, abi::entryRoles(entry).name), words);
  };
  Session session;
  for (std::size_t i = 0; i < std::size(kDevices); ++i) {
    control.next = {};
    control.next.ibsta = gpib::CMPL;
    control.next.result = kDevices[i];
    call(EntryId::ibdev, {kBoards[i], 22, 0, 13, 1, 0});
  }
  for (int calls = 0; calls < kMaxCalls && !in.empty(); ++calls) {
    if (in.below(4) == 0) {
      const std::size_t k = in.below(kBuffers);
      session.replace(k, 1 + in.below(kLargest));
    } else {
      oneCall(in, session, loaded.capture);
    }
  }
  // The program ends its reads before it frees their buffers, as it would.
  control.next = {};
  control.next.ibsta = control.next.result = gpib::ERR | gpib::CMPL;
  control.next.iberr = gpib::EABO;
  for (const std::int32_t ud : {kBoards[0], kBoards[1], kDevices[0], kDevices[1]}) {
    call(EntryId::ibstop, {ud});
    session.endReads(EntryId::ibstop, ud, control.next.ibsta);
  }
  if (!session.reads.empty()) fuzz::fault(kTarget, "a read the program never ended");
  loaded.checked = checkRecording(recordingPath(), loaded.checked);
  return 0;
}
