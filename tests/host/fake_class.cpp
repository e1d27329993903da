/*
 * Supplies an in-process class whose handlers the host calls as it would those of a loaded module.
 * On first use fakeClasses hands fakePluginMain to the host, which registers kBench, and the
 * tables there tie each declaration's text to a handler. The handlers leave what they received in
 * one log and their outcome in three status words, which the property getters read back. Log and
 * status words belong to the process and not to an instance, so they carry over from one script to
 * the next.
 */
#include "tests/host/fake_class.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/registration.h"

namespace orvane::testing {
namespace {

using abi::HostString;
using abi::Word;

host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

// Changed only through setStatus, by Echo, ReadInto and Fail; after other calls the properties
// still show the outcome before.
std::int32_t status = 0, error = 0, count = 0;

void setStatus(std::int32_t sta, std::int32_t err, std::int32_t cnt) {
  status = sta;
  error = err;
  count = cnt;
}

// Handlers by the calling contract: the instance first, one word per parameter.
Word ORVANE_HOST_CALL getStatus(void*) { return static_cast<Word>(static_cast<std::uint32_t>(status)); }
// The cast through 32 unsigned bits keeps a negative value from filling the upper half of a wider
// Word: -1 becomes &hFFFFFFFF.
Word ORVANE_HOST_CALL getError(void*) { return static_cast<Word>(static_cast<std::uint32_t>(error)); }
Word ORVANE_HOST_CALL getCount(void*) { return static_cast<Word>(static_cast<std::uint32_t>(count)); }
// Makes a new String for each read and keeps no pointer to it, so releasing it falls to the
// caller.
Word ORVANE_HOST_CALL getName(void*) { return reinterpret_cast<Word>(runtime().makeString("bench")); }

// "Echo(text as String) as Integer": the byte count of the text.
Word ORVANE_HOST_CALL echo(void*, HostString text) {
  // Copies the bytes, so the log stays valid after the String is gone.
  fakeLog().lastText = std::string(runtime().bytes(text));
  setStatus(0x0100, 0, static_cast<std::int32_t>(fakeLog().lastText.size()));
  return fakeLog().lastText.size();
}

// "ReadInto(BYREF rd as String, cnt as Integer) as Integer": cnt bytes of a
// binary answer, replacing what rd held.
Word ORVANE_HOST_CALL readInto(void*, HostString* rd, std::int32_t cnt) {
  // An array and not a literal, so sizeof is exactly 6, with no closing zero counted.
  static const char answer[] = {'#', '0', '\0', '\xff', 'Z', '\n'};
  // A negative count is made 0 before the cast; as an unsigned number it would be huge and fetch
  // the whole answer.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(cnt < 0 ? 0 : cnt), sizeof answer);
  // The length is passed along because the answer holds a zero byte, which would otherwise end it
  // after "#0".
  HostString fresh = runtime().makeString(std::string_view(answer, n));
  // The variable may hold no String yet. One that it does hold is released here, since the pointer
  // to it is overwritten next.
  if (*rd != nullptr) runtime().release(*rd);
  *rd = fresh;
  // &h2000 (END) is added only once the whole answer was taken: a count of 2 gives &h0100, a count
  // of 9 gives 6 bytes and &h2100.
  setStatus(n < sizeof answer ? 0x0100 : 0x2100, 0, static_cast<std::int32_t>(n));
  return static_cast<Word>(static_cast<std::uint32_t>(status));
}

// "Increment(BYREF n as Integer)": no result.
Word ORVANE_HOST_CALL increment(void*, std::int32_t* n) {
  *n += 1;
  // The contract wants a Word even from a method declared without a result.
  return 0;
}

// "Fill(block as MemoryBlock, value as Integer) as Integer": every byte set; the size.
Word ORVANE_HOST_CALL fill(void*, abi::HostObject block, std::int32_t value) {
  // The span refers to the block's own memory, so the script sees the bytes change.
  std::span<std::uint8_t> bytes = runtime().memoryBlockBytes(block);
  // Only the low 8 bits are kept: &h1FF sets each byte to &hFF.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(value);
  return bytes.size();
}

// "Fail(sta as Integer, err as Integer)": sets the status words.
Word ORVANE_HOST_CALL fail(void*, std::int32_t sta, std::int32_t err) {
  setStatus(sta, err, 0);
  return 0;
}

Word ORVANE_HOST_CALL add(void*, std::int32_t a, std::int32_t b) {
  return static_cast<Word>(static_cast<std::uint32_t>(a + b));
}

void ORVANE_HOST_CALL construct(void*) { fakeLog().constructed++; }
void ORVANE_HOST_CALL destroy(void*) { fakeLog().destroyed++; }

// Drops the signature so that handlers of every shape fit one table. The compiler then cannot
// compare a handler with its declaration; whoever changes one must change the other.
template <class F>
abi::HandlerAddress handler(F f) {
  return reinterpret_cast<abi::HandlerAddress>(f);
}

const abi::PropertyEntry kProperties[] = {
    {nullptr, "Name", "String", 0, handler(&getName), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "ibsta", "Integer", 0, handler(&getStatus), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "iberr", "Integer", 0, handler(&getError), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "ibcntl", "Integer", 0, handler(&getCount), nullptr, 0, nullptr, 0, nullptr},
};

// A BYREF parameter reaches its handler as a pointer, the others by value. The registration test
// relies on the order and number of the rows.
const abi::MethodEntry kMethods[] = {
    {handler(&echo), nullptr, "Echo(text as String) as Integer"},
    {handler(&readInto), nullptr, "ReadInto(BYREF rd as String, cnt as Integer) as Integer"},
    {handler(&increment), nullptr, "Increment(BYREF n as Integer)"},
    {handler(&fill), nullptr, "Fill(block as MemoryBlock, value as Integer) as Integer"},
    {handler(&fail), nullptr, "Fail(sta as Integer, err as Integer)"},
    {handler(&add), nullptr, "Add(a as Integer, b as Integer ) as Integer"},
};

// Name and value share one text, and the values include decimal, &h and negative ones. The value
// 24 is there twice on purpose, for the report test on shared codes.
const abi::ConstantEntry kConstants[] = {
    {"ERR_GPIB = 32768", 0, 0}, {"TIMO_GPIB = 16384", 0, 0}, {"END_GPIB = 8192", 0, 0}, {"CMPL_GPIB = 256", 0, 0},
    {"EDVR_GPIB = 0", 0, 0},    {"EABO_GPIB = 6", 0, 0},     {"WCFG_GPIB = 24", 0, 0},  {"ECFG_GPIB = 24", 0, 0},
    {"BIN_GPIB = 4096", 0, 0},  {"T10s_GPIB = 13", 0, 0},    {"UNL_GPIB = &h3f", 0, 0}, {"NEG_GPIB = -1", 0, 0},
};

// Registration passes only a pointer to this, so it and its tables are static. The counts come
// from std::size and follow the tables when rows are added.
const abi::ClassDefinition kBench = {
    6,
    "Bench",
    nullptr,
    1,
    0,
    &construct,
    &destroy,
    kProperties,
    std::size(kProperties),
    kMethods,
    std::size(kMethods),
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    nullptr,
    0,
    kConstants,
    std::size(kConstants),
};

}  // namespace

FakeLog& fakeLog() {
  static FakeLog log;
  return log;
}

void ORVANE_HOST_CALL fakePluginMain(abi::HostResolver resolver) {
  auto registerClass = reinterpret_cast<abi::PluginRegisterClassService>(resolver("PluginRegisterClass"));
  registerClass(&kBench);
}

const std::vector<host::RegisteredClass>& fakeClasses() {
  // Registers once per process; later calls get the same list.
  static const std::vector<host::RegisteredClass> classes = [] {
    std::string reason;
    auto read = host::registerModule(&fakePluginMain, &reason);
    // A static whose initialiser throws stays unset, so the test fails with the reason and the
    // next call tries again.
    if (!read) throw std::runtime_error(reason);
    return *read;
  }();
  return classes;
}

}  // namespace orvane::testing
