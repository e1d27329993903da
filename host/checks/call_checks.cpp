#include "host/checks/call_checks.h"

#include <optional>
#include <string_view>

#include "host/runtime/names.h"
#include "abi/entry_roles.h"
#include "host/script/builtins.h"

namespace orvane::host {
namespace {

using script::GuardedCall;

std::int32_t integerOf(abi::Word word) { return static_cast<std::int32_t>(static_cast<std::intptr_t>(word)); }
std::size_t lengthOf(abi::Word word) {
  return HostRuntime::instance().bytes(reinterpret_cast<abi::HostString>(word)).size();
}
// A MemoryBlock passed, or nullopt for Nil (the module refuses that itself).
std::optional<std::span<const std::uint8_t>> blockOf(abi::Word word) {
  if (word == 0) return std::nullopt;
  return HostRuntime::instance().memoryBlockBytes(reinterpret_cast<abi::HostObject>(word));
}

[[noreturn]] void refuse(const GuardedCall& call, const std::string& reason) {
  throw script::ScriptError(call.position, reason + " (--no-checks lets the call through)");
}

bool named(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view candidate : names)
    if (sameNameIgnoringCase(name, candidate)) return true;
  return false;
}

std::int32_t constantOf(const RegisteredClass& definition, std::string_view name, std::int32_t otherwise) {
  const RegisteredConstant* constant = definition.findConstant(name);
  return constant != nullptr ? constant->declaration.value : otherwise;
}

// The bus addresses of a list before its end mark, or nullopt when the
// block holds no end mark.
std::optional<std::size_t> listedAddresses(std::span<const std::uint8_t> bytes, std::uint16_t endMark) {
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
    if (static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)) == endMark) return at / 2;
  return std::nullopt;
}

std::string plural(std::size_t count, std::string_view word) {
  const char* ending = count == 1 ? "" : word.ends_with('s') ? "es" : "s";
  return std::to_string(count) + " " + std::string(word) + ending;
}

// The roles of the driver entry a method calls: the entry of its name, or
// its narrow form (ibfind calls ibfindA). Null when there is none, or when
// its arguments are not the declared parameters one for one.
const abi::EntryRoles* entryRolesOf(const MethodDeclaration& declaration) {
  for (const abi::EntryRoles& entry : abi::kEntryRoles) {
    const std::string_view name = entry.name;
    const bool same = name == declaration.name || (name.size() == declaration.name.size() + 1 &&
                                                   name.starts_with(declaration.name) && name.back() == 'A');
    if (same) return entry.count == declaration.parameters.size() ? &entry : nullptr;
  }
  return nullptr;
}

// The role of each parameter's argument; Word for every one of a method with no entry.
std::vector<abi::ArgRole> rolesOf(const MethodDeclaration& declaration) {
  std::vector<abi::ArgRole> roles(declaration.parameters.size(), abi::ArgRole::Word);
  if (const abi::EntryRoles* entry = entryRolesOf(declaration))
    for (std::size_t i = 0; i < roles.size(); ++i) roles[i] = entry->roles[i];
  return roles;
}

// What each MemoryBlock parameter holds, from the role of its argument.
std::vector<abi::BlockUse> blockUsesOf(const MethodDeclaration& declaration) {
  const std::vector<abi::ArgRole> roles = rolesOf(declaration);
  std::vector<abi::BlockUse> uses(roles.size(), abi::BlockUse::None);
  for (std::size_t i = 0; i < uses.size(); ++i)
    if (declaration.parameters[i].type == ValueType::MemoryBlock) uses[i] = abi::blockUse(roles[i]);
  return uses;
}

bool sendsBytes(abi::ArgRole role) { return role == abi::ArgRole::Data || role == abi::ArgRole::Commands; }

}  // namespace

std::vector<std::string> CallChecks::uncheckedMemoryBlocks(const RegisteredClass& definition) {
  std::vector<std::string> unchecked;
  for (const RegisteredMethod& method : definition.methods) {
    const std::vector<abi::BlockUse> uses = blockUsesOf(method.declaration);
    for (std::size_t i = 0; i < uses.size(); ++i)
      if (method.declaration.parameters[i].type == ValueType::MemoryBlock && uses[i] == abi::BlockUse::None)
        unchecked.push_back(method.declaration.name + " " + method.declaration.parameters[i].name);
  }
  return unchecked;
}

// What the host knows of one method, read from its declaration and the roles
// of its driver entry's arguments; only the asynchronous operations and
// their ends are known by name.
struct CallChecks::Facts {
  struct SendCount {
    std::size_t text, count;
  };
  std::vector<SendCount> sendCounts;  // a String sent and the count after it
  std::vector<std::size_t> counts;    // every byte count the script passes, sent or read
  std::optional<std::size_t> addressList;
  std::optional<std::size_t> resultList;
  std::optional<std::size_t> limit;        // how many results the call may write
  bool oneResult = false;                  // writes a single result, whatever the list
  std::optional<std::size_t> asyncString;  // starts an operation that goes on with this String
  bool endsOnCompletion = false;           // ends the operations of its descriptor when CMPL comes back
  bool endsAlways = false;                 // ends them whatever it returns
  std::uint16_t endMark = 0xFFFF;
  std::int32_t completeBit = 0x100;
  std::int32_t errorBit = 0x8000;
};

CallChecks::CallChecks() = default;
CallChecks::~CallChecks() { finish(); }

const CallChecks::Facts& CallChecks::factsFor(const RegisteredMethod& method, const RegisteredClass& definition) {
  if (&method == lastMethod_) return *lastFacts_;
  lastMethod_ = &method;
  auto found = facts_.find(&method);
  if (found != facts_.end()) return *(lastFacts_ = found->second.get());
  auto facts = std::make_unique<Facts>();
  const std::vector<Parameter>& parameters = method.declaration.parameters;
  const std::string& name = method.declaration.name;
  const std::vector<abi::ArgRole> roles = rolesOf(method.declaration);
  const std::vector<abi::BlockUse> blockUses = blockUsesOf(method.declaration);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& parameter = parameters[i];
    if (roles[i] == abi::ArgRole::Count && parameter.type == ValueType::Integer && !parameter.byRef)
      facts->counts.push_back(i);
    if (parameter.type == ValueType::String && !parameter.byRef && sendsBytes(roles[i]) && i + 1 < parameters.size() &&
        roles[i + 1] == abi::ArgRole::Count && parameters[i + 1].type == ValueType::Integer && !parameters[i + 1].byRef)
      facts->sendCounts.push_back({i, i + 1});
    switch (blockUses[i]) {
      case abi::BlockUse::None: break;
      case abi::BlockUse::AddressList: facts->addressList = i; break;
      case abi::BlockUse::ResultPerAddress: facts->resultList = i; break;
      case abi::BlockUse::ResultsUpToLimit:
        facts->resultList = i;
        // Its limit follows it (abi/entry_roles.h checks that it does).
        if (i + 1 < parameters.size() && roles[i + 1] == abi::ArgRole::Limit &&
            parameters[i + 1].type == ValueType::Integer)
          facts->limit = i + 1;
        break;
      case abi::BlockUse::OneResult:
        facts->resultList = i;
        facts->oneResult = true;
        break;
    }
    if (parameter.type == ValueType::String && named(name, {"ibrda", "ibwrta", "ibcmda"})) facts->asyncString = i;
  }
  facts->endsOnCompletion = named(name, {"ibwait"});
  facts->endsAlways = named(name, {"ibstop", "ibonl"});
  facts->endMark = static_cast<std::uint16_t>(constantOf(definition, "NOADDR_GPIB", 0xFFFF));
  facts->completeBit = constantOf(definition, "CMPL_GPIB", 0x100);
  facts->errorBit = constantOf(definition, "ERR_GPIB", 0x8000);
  lastFacts_ = facts.get();
  return *facts_.emplace(&method, std::move(facts)).first->second;
}

void CallChecks::beforeCall(const GuardedCall& call) {
  const RegisteredMethod& method = *call.method;
  const Facts& facts = factsFor(method, call.instance->definition());
  const std::vector<Parameter>& parameters = method.declaration.parameters;
  const std::string& name = method.declaration.name;
  const std::span<const abi::Word> words = call.words;

  // The driver takes a count without sign: -1 would be some four thousand million bytes.
  for (const std::size_t index : facts.counts)
    if (const std::int32_t count = integerOf(words[index]); count < 0)
      refuse(call, name + " was given a count of " + std::to_string(count) + " for " + parameters[index].name +
                       ": a count of bytes is not below 0");
  for (const Facts::SendCount& send : facts.sendCounts) {
    const std::int32_t count = integerOf(words[send.count]);
    const std::size_t length = lengthOf(words[send.text]);
    if (count > 0 && static_cast<std::size_t>(count) > length)
      refuse(call, name + " would send " + plural(static_cast<std::size_t>(count), "byte") + " but " +
                       parameters[send.text].name + " holds " + std::to_string(length) +
                       ": the driver would read beyond the String");
  }

  std::optional<std::size_t> addresses;
  if (facts.addressList) {
    if (const auto list = blockOf(words[*facts.addressList])) {
      addresses = listedAddresses(*list, facts.endMark);
      if (!addresses)
        refuse(call, "the address list " + parameters[*facts.addressList].name + " of " + name + " (" +
                         plural(list->size(), "byte") +
                         ") has no NOADDR_GPIB at its end: the driver would read beyond the MemoryBlock");
    }
  }

  if (facts.resultList) {
    const auto block = blockOf(words[*facts.resultList]);
    std::optional<std::size_t> results;
    std::string why;
    if (facts.limit) {
      const std::int32_t limit = integerOf(words[*facts.limit]);
      results = limit > 0 ? static_cast<std::size_t>(limit) : 0;
      why = "its limit of " + std::to_string(limit);
    } else if (facts.oneResult) {
      results = 1;
      why = "its one result";
    } else if (addresses) {
      results = *addresses;
      why = "one result for each of the " + plural(*addresses, "address") + " listed";
    }
    if (block && results && block->size() < *results * 2)
      refuse(call, "the result block " + parameters[*facts.resultList].name + " of " + name + " holds " +
                       plural(block->size(), "byte") + " but " + name + " may write " + plural(*results * 2, "byte") +
                       " (" + why + "): the driver would write beyond the MemoryBlock");
  }
}

void CallChecks::afterCall(const GuardedCall& call) {
  const RegisteredMethod& method = *call.method;
  const Facts& facts = factsFor(method, call.instance->definition());
  const std::span<const abi::Word> words = call.words;
  if (words.empty() || !call.result) return;
  const std::int32_t descriptor = integerOf(words[0]);
  const std::int32_t status = *call.result;

  if (facts.asyncString) {
    if ((status & facts.errorBit) != 0) return;  // refused or failed: nothing goes on
    const abi::Word word = words[*facts.asyncString];
    // A BYREF String is passed as its variable; the operation works in what
    // the variable holds after the call.
    const abi::HostString string = method.declaration.parameters[*facts.asyncString].byRef
                                       ? *reinterpret_cast<const abi::HostString*>(word)
                                       : reinterpret_cast<abi::HostString>(word);
    HostRuntime::instance().retain(string);
    pending_.push_back({descriptor, string, call.position, method.declaration.name, &call.instance->definition()});
    return;
  }
  if (facts.endsAlways || (facts.endsOnCompletion && (status & facts.completeBit) != 0)) endOperations(descriptor);
}

void CallChecks::beforeReplacing(const script::Position& at, const std::string& variable, abi::HostString held) {
  // Another variable holding the same String keeps it alive (the host's own
  // reference for the operation is one of those counted).
  if (HostRuntime::instance().referenceCount(held) > 2) return;
  for (const Pending& operation : pending_) {
    if (operation.string != held) continue;
    throw script::ScriptError(at, variable + " holds the String of the " + operation.method + " started at line " +
                                      std::to_string(operation.position.line) + ", still going: assigning " + variable +
                                      " before ibwait ends it would free memory the driver " +
                                      (operation.method == "ibrda" ? "writes into" : "reads") +
                                      " (--no-checks lets it through)");
  }
}

void CallChecks::endOperations(std::int32_t descriptor) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->descriptor != descriptor) {
      ++it;
      continue;
    }
    if (it->string != nullptr) HostRuntime::instance().release(it->string);
    it = pending_.erase(it);
  }
}

std::vector<std::string> CallChecks::finish() {
  std::vector<std::string> errors;
  while (!pending_.empty()) {
    const Pending operation = pending_.front();
    const RegisteredMethod* stop = operation.definition->findMethod("ibstop");
    if (stop != nullptr && stop->declaration.parameters.size() == 1) {
      // Any instance will do: the class keeps no state in its instances.
      script::Instance instance(*operation.definition);
      const abi::Word arguments[] = {static_cast<abi::Word>(static_cast<std::intptr_t>(operation.descriptor))};
      callHandler(stop->handler, instance.address(), arguments);
    }
    if (stop != nullptr) {
      endOperations(operation.descriptor);
    } else {
      // Not stopped, the driver may still use the String: it stays alive.
      std::erase_if(pending_, [&](const Pending& p) { return p.descriptor == operation.descriptor; });
    }
    errors.push_back(script::ScriptError(operation.position,
                                         "the " + operation.method + " started here was never waited for; the host " +
                                             (stop != nullptr ? "stopped it with ibstop" : "could not stop it"))
                         .describe());
  }
  return errors;
}

}  // namespace orvane::host
