#include "host/script/driver_arguments.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "abi/entry_roles.h"
#include "iotrace/trace_record.h"

namespace orvane::script {
namespace {

using abi::ArgRole;

// The driver entry a method calls: its own name, or with the final A of the
// four narrow-text entries (ibfind calls ibfindA).
const abi::EntryRoles* rolesOf(const host::RegisteredMethod& method) {
  static std::unordered_map<const host::RegisteredMethod*, const abi::EntryRoles*> known;
  if (auto found = known.find(&method); found != known.end()) return found->second;
  const std::string& name = method.declaration.name;
  const abi::EntryRoles* roles = nullptr;
  for (const abi::EntryRoles& row : abi::kEntryRoles) {
    const std::string_view entry = row.name;
    if (entry == name || (entry.size() == name.size() + 1 && entry.back() == 'A' && entry.starts_with(name)))
      roles = &row;
  }
  // A method whose parameters are not the entry's is shown as the script wrote it.
  if (roles != nullptr && roles->count != method.declaration.parameters.size()) roles = nullptr;
  return known.emplace(&method, roles).first->second;
}

bool shownByName(ArgRole role) {
  return role == ArgRole::Timeout || role == ArgRole::Option || role == ArgRole::Mask || role == ArgRole::Eos ||
         role == ArgRole::EndMode;
}

// A long send is shown by its start, as the script's values are.
constexpr std::size_t kShownBytes = 40;

}  // namespace

void showArgumentsAsTheDriverSees(const host::RegisteredMethod& method, std::span<const abi::Word> words,
                                  std::vector<std::string>& texts) {
  const abi::EntryRoles* roles = rolesOf(method);
  if (roles == nullptr) return;
  const auto& parameters = method.declaration.parameters;
  for (std::size_t i = 0; i < roles->count && i < words.size() && i < texts.size(); ++i) {
    if (parameters[i].byRef) continue;
    const ArgRole role = roles->roles[i];
    iotrace::TraceArgument argument;
    argument.role = role;
    argument.word = static_cast<std::int32_t>(static_cast<std::intptr_t>(words[i]));
    if (shownByName(role)) {
      texts[i] = iotrace::argumentText(argument);
    } else if ((role == ArgRole::Data || role == ArgRole::Commands) && i + 1 < roles->count &&
               roles->roles[i + 1] == ArgRole::Count && parameters[i].type == host::ValueType::String) {
      const std::string_view bytes = host::HostRuntime::instance().bytes(reinterpret_cast<abi::HostString>(words[i]));
      const auto count = static_cast<std::int32_t>(static_cast<std::intptr_t>(words[i + 1]));
      const std::size_t sent = count > 0 ? std::min(bytes.size(), static_cast<std::size_t>(count)) : 0;
      argument.bytes =
          iotrace::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(sent, kShownBytes)));
      texts[i] = iotrace::argumentText(argument) + (sent > kShownBytes ? "..." : "");
    }
  }
}

}  // namespace orvane::script
