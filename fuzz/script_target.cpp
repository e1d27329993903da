// Bytes as a script: through the host's lexer, parser and interpreter,
// against the class on the simulated bus, with a step limit so that loops
// end and a longest String so that memory does too. After each call the
// status properties follow the driver's status; after each input every
// string is released exactly once, none twice.
//
// Within the documented limits: the target sits between the interpreter and
// each handler, as orvane-host's own checks do. A call whose send count
// exceeds its String, whose address list has no NOADDR inside its
// MemoryBlock or whose result block is too small for what the driver will
// write stops the script before it reaches the module. The String of each
// asynchronous operation is kept until the input ends and every operation is
// stopped. File names go to a scratch folder.
#include <array>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/class_under_test.h"
#include "fuzz/sim_session.h"
#include "host/script/interpreter.h"
#include "host/script/parser.h"

namespace {

using namespace orvane;
using abi::Word;
using host::ValueType;

constexpr const char* kTarget = "script";
constexpr script::Interpreter::Limits kLimits{.steps = 2000, .stringBytes = 8192};
constexpr std::size_t kMostMethods = 96;

host::HostRuntime& runtime() { return host::HostRuntime::instance(); }

struct Interposed {
  const host::RegisteredMethod* method = nullptr;
  abi::HandlerAddress real = nullptr;
};
std::array<Interposed, kMostMethods> interposed;

// What one input holds on to until its end.
struct InputState {
  fuzz::StatusRules* status = nullptr;
  std::vector<abi::HostString> kept;  // references the host holds for asynchronous operations
};
InputState* current = nullptr;

[[noreturn]] void beyondLimits(const std::string& reason) { throw script::ScriptError({}, reason); }

std::string scratchFile(std::string_view name) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder + (name.size() % 2 == 0 ? "/a.bin" : "/b.bin");
}

// The words of an address list before its NOADDR, or none when it has no end inside the block.
std::optional<std::size_t> listLength(abi::HostObject block) {
  const std::span<std::uint8_t> bytes = runtime().memoryBlockBytes(block);
  for (std::size_t n = 0; 2 * n + 1 < bytes.size(); ++n)
    if (bytes[2 * n] == 0xFF && bytes[2 * n + 1] == 0xFF) return n;
  return std::nullopt;
}

// Refuses a call the module cannot check, and keeps what an asynchronous one uses.
void beforeCall(const host::RegisteredMethod& method, std::span<Word> words) {
  const auto& parameters = method.declaration.parameters;
  std::optional<std::size_t> addresses;
  for (std::size_t i = 0; i < parameters.size() && i < words.size(); ++i) {
    const host::Parameter& parameter = parameters[i];
    if (parameter.type == ValueType::String && !parameter.byRef && parameter.name == "flname") {
      const abi::HostString name = reinterpret_cast<abi::HostString>(words[i]);
      const abi::HostString scratch = runtime().makeString(scratchFile(runtime().bytes(name)));
      current->kept.push_back(scratch);
      words[i] = reinterpret_cast<Word>(scratch);
    }
    if (parameter.type == ValueType::Integer && !parameter.byRef && i > 0 &&
        parameters[i - 1].type == ValueType::String && !parameters[i - 1].byRef) {
      const auto count = static_cast<std::int32_t>(words[i]);
      const std::size_t length = runtime().bytes(reinterpret_cast<abi::HostString>(words[i - 1])).size();
      if (count > 0 && static_cast<std::size_t>(count) > length) beyondLimits("a send count beyond its String");
    }
    if (parameter.type != ValueType::MemoryBlock || words[i] == 0) continue;
    const auto block = reinterpret_cast<abi::HostObject>(words[i]);
    if (parameter.name == "addr") {
      addresses = listLength(block);
      if (!addresses) beyondLimits("an address list without NOADDR inside its MemoryBlock");
    } else {
      // One result per address, or up to FindLstn's limit, which follows.
      std::size_t results = addresses.value_or(0);
      if (i + 1 < words.size()) results = static_cast<std::size_t>(std::max<std::int32_t>(static_cast<std::int32_t>(words[i + 1]), 0));
      if (runtime().memoryBlockBytes(block).size() < 2 * results) beyondLimits("a result MemoryBlock too small");
    }
  }
  const std::string& name = method.declaration.name;
  if ((name == "ibwrta" || name == "ibcmda") && words.size() > 1 && words[1] != 0) {
    const auto string = reinterpret_cast<abi::HostString>(words[1]);
    runtime().retain(string);
    current->kept.push_back(string);
  }
}

void afterCall(const host::RegisteredMethod& method, std::span<const Word> words) {
  if (runtime().invalidReleases() != 0) fuzz::fault(kTarget, method.declaration.name + " released a string twice");
  current->status->check(method.declaration.name);
  if (method.declaration.name == "ibrda" && words.size() > 1) {
    // The String the class put into the variable is the driver's until the operation ends.
    const abi::HostString string = *reinterpret_cast<const abi::HostString*>(words[1]);
    if (string != nullptr) {
      runtime().retain(string);
      current->kept.push_back(string);
    }
  }
}

template <std::size_t I, class... W>
Word ORVANE_HOST_CALL trampoline(void* instance, W... arguments) {
  std::array<Word, sizeof...(W)> words{static_cast<Word>(arguments)...};
  const host::RegisteredMethod& method = *interposed[I].method;
  beforeCall(method, words);
  const Word result = host::callHandler(interposed[I].real, instance, words);
  afterCall(method, words);
  return result;
}

template <std::size_t K>
using WordAt = Word;  // one argument word per index

template <std::size_t I, std::size_t N>
abi::HandlerAddress trampolineOfArity() {
  return []<std::size_t... K>(std::index_sequence<K...>) {
    return reinterpret_cast<abi::HandlerAddress>(&trampoline<I, WordAt<K>...>);
  }(std::make_index_sequence<N>{});
}

template <std::size_t I>
abi::HandlerAddress trampolineFor(std::size_t arity) {
  constexpr abi::HandlerAddress (*kByArity[])() = {
      &trampolineOfArity<I, 0>, &trampolineOfArity<I, 1>, &trampolineOfArity<I, 2>,
      &trampolineOfArity<I, 3>, &trampolineOfArity<I, 4>, &trampolineOfArity<I, 5>,
      &trampolineOfArity<I, 6>, &trampolineOfArity<I, 7>, &trampolineOfArity<I, 8>};
  return kByArity[arity]();
}

template <std::size_t... I>
abi::HandlerAddress trampolineAt(std::size_t index, std::size_t arity, std::index_sequence<I...>) {
  abi::HandlerAddress found = nullptr;
  ((found = I == index ? trampolineFor<I>(arity) : found), ...);
  return found;
}

// The registered classes with every method's handler behind a trampoline.
std::vector<host::RegisteredClass>* classes = nullptr;
fuzz::ClassUnderTest* underTest = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::useSimulatedTime();
  underTest = &fuzz::ClassUnderTest::get(kTarget);
  classes = new std::vector<host::RegisteredClass>(underTest->classes());
  std::size_t next = 0;
  for (host::RegisteredClass& definition : *classes) {
    for (host::RegisteredMethod& method : definition.methods) {
      if (next >= kMostMethods || method.declaration.parameters.size() > host::kMaxHandlerArguments)
        fuzz::fault(kTarget, "more methods or arguments than the target interposes");
      interposed[next] = {&method, method.handler};
      method.handler = trampolineAt(next, method.declaration.parameters.size(), std::make_index_sequence<kMostMethods>{});
      ++next;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const std::size_t stringsBefore = runtime().liveStrings();
  fuzz::StatusRules status(kTarget, *underTest);
  InputState state;
  state.status = &status;
  current = &state;
  {
    std::ostream discarded(nullptr);
    script::Interpreter interpreter(*classes, discarded);
    interpreter.setLimits(kLimits);
    {
      fuzz::SimSession session;  // its end stops every operation
      try {
        interpreter.run(script::parseProgram(source, "fuzz.rbs"));
      } catch (const script::ScriptError&) {
        // The script's own mistake, or a call beyond the limits: a defined end.
      }
    }
    interpreter.clear();
  }
  for (abi::HostString string : state.kept) runtime().release(string);
  current = nullptr;
  if (runtime().invalidReleases() != 0) fuzz::fault(kTarget, "a string was released twice");
  if (runtime().liveStrings() != stringsBefore) fuzz::fault(kTarget, "strings left after the script's end");
  return 0;
}
