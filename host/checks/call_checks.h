// What the stand-in host checks that a real host cannot: the module never
// sees a String's length or a MemoryBlock's size, so a count beyond the
// String, an address list without its end mark or a result block too small
// would have the driver read or write beyond them. The host sees both and
// stops the script at the call instead. It also keeps the String of each
// asynchronous operation alive until the operation has ended, and stops an
// operation the script never waited for.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "host/script/interpreter.h"

namespace orvane::host {

class CallChecks : public script::CallGuard {
 public:
  CallChecks();
  ~CallChecks() override;
  CallChecks(const CallChecks&) = delete;
  CallChecks& operator=(const CallChecks&) = delete;

  void beforeCall(const script::GuardedCall& call) override;
  void afterCall(const script::GuardedCall& call) override;
  // The String of an operation still going must stay the variable's: in the
  // IDE an assignment frees it while the driver reads or fills it.
  void beforeReplacing(const script::Position& at, const std::string& variable, abi::HostString held) override;

  // The script's end: stops every operation still going (ibstop through the
  // class), lets go of its String, and returns one error per operation,
  // "file:line:column: reason", at the call that started it.
  std::vector<std::string> finish();

  // Operations started and not yet ended.
  std::size_t pendingOperations() const { return pending_.size(); }

 private:
  struct Facts;
  struct Pending {
    std::int32_t descriptor = 0;
    abi::HostString string = nullptr;  // the reference the host holds for the driver
    script::Position position;
    std::string method;
    const RegisteredClass* definition = nullptr;
  };
  const Facts& factsFor(const RegisteredMethod& method, const RegisteredClass& definition);
  void endOperations(std::int32_t descriptor);

  std::unordered_map<const RegisteredMethod*, std::unique_ptr<Facts>> facts_;
  // The facts of the last method looked up: a call asks twice, a loop again and again.
  const RegisteredMethod* lastMethod_ = nullptr;
  const Facts* lastFacts_ = nullptr;
  std::vector<Pending> pending_;
};

}  // namespace orvane::host
