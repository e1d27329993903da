// A class method called: its arguments made into the words its handler takes, and back.
#include "host/script/interpreter_parts.h"
#include <array>
#include <new>
#include "abi/invariant.h"
#include "host/script/builtins.h"
#include "host/script/driver_arguments.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// The strings and MemoryBlocks passed to a handler, kept alive until it
// returns. Only what is held is made and destroyed, in the order passed.
class HeldValues {
 public:
  HeldValues() = default;
  // A copy would destroy the same held Values a second time.
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  ~HeldValues() { release(); }
  // Builds the Value in the next unused slot. Slots from count_ upwards contain no live Value,
  // which is what release relies on.
  void hold(Value&& value) {
    ORVANE_INVARIANT(count_ < slots_.size());  // at most one per argument
    new (&slots_[count_++].value) Value(std::move(value));
  }
  // Resetting the count makes a second call harmless: callMethod releases early, and the
  // destructor then finds nothing left. If an error leaves callMethod sooner, the destructor does
  // the work.
  void release() {
    for (std::size_t i = 0; i < count_; ++i) slots_[i].value.~Value();
    count_ = 0;
  }

 private:
  // A union does not construct or destroy its member by itself, so an unused slot costs nothing.
  // hold and release do both by hand.
  union Slot {
    Slot() {}
    ~Slot() {}
    Value value;
  };
  std::array<Slot, host::kMaxHandlerArguments> slots_;
  std::size_t count_ = 0;
};

// The rows of a member's name in the class of the object, remembered at the

}  // namespace

std::string takesArguments(std::string_view name, std::size_t wanted, std::size_t given) {
  return std::string(name) + " takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") + ", not " +
         std::to_string(given);
}

// Runs before any argument is evaluated, so a call with the wrong count has no side effects. A
// method that returns an Integer may also be called as a statement, its result unused.
void checkMethodCall(const Expression& call, const host::RegisteredMethod& method, bool asStatement) {
  const host::MethodDeclaration& declaration = method.declaration;
  if (call.arguments.size() != declaration.parameters.size())
    fail(call, takesArguments(declaration.name, declaration.parameters.size(), call.arguments.size()) + ": " +
                   method.declarationText);
  if (!asStatement && !declaration.returnsInteger)
    fail(call, declaration.name + " returns nothing, so it cannot be used as a value; call it as a statement");
}

// Turns each argument into one word, calls the handler between the guard's two hooks, drops the
// held values and then reports to the observer. Any argument error stops the call before the
// handler runs.
Value Interpreter::callMethod(const Expression& call, Instance& instance, const host::RegisteredMethod& method,
                              bool asStatement) {
  const host::MethodDeclaration& declaration = method.declaration;
  const std::size_t wanted = declaration.parameters.size();
  checkMethodCall(call, method, asStatement);

  // The report of the call is built only when someone watches the calls.
  std::optional<CallRecord> record;
  if (observer_ != nullptr) {
    record.emplace();
    record->position = call.position;
    record->instance = &instance;
    record->method = &method;
  }
  // The declaration reader allows no more parameters than a handler takes.
  if (wanted > host::kMaxHandlerArguments) fail(call, declaration.name + " takes more arguments than a handler can");
  HeldValues held;
  // Both filled for every argument passed.
  std::array<abi::Word, host::kMaxHandlerArguments> words;
  // Null marks an argument passed by value; the outputs reported at the end come from the other
  // entries.
  std::array<Variable*, host::kMaxHandlerArguments> byRefVariables;
  for (std::size_t i = 0; i < wanted; ++i) {
    byRefVariables[i] = nullptr;
    const host::Parameter& parameter = declaration.parameters[i];
    const Expression& argument = *call.arguments[i];
    auto which = [&] {
      return "argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + declaration.name;
    };
    const ValueType type = scriptType(parameter.type);
    if (parameter.byRef) {
      Variable* variable = argument.kind == ExpressionKind::Name ? variableAt(argument.slot) : nullptr;
      if (variable == nullptr) {
        // Nil and the built-in names are also Name expressions without a variable. They get the
        // general BYREF message below instead of being called unknown.
        if (argument.kind == ExpressionKind::Name && !isBuiltin(argument.text) && !isWordText(argument.text, "nil"))
          fail(argument, "unknown name '" + argument.text + "': " + which() + " is BYREF and needs a declared " +
                             typeWord(parameter.type) + " variable");
        fail(argument, which() + " is BYREF: give " + describeType(type) + " variable, not a value");
      }
      // The types must match exactly, with no conversion, because the handler is given the
      // variable's own storage.
      if (variable->declaredType.type != type || (type != ValueType::Integer && type != ValueType::String))
        fail(argument, which() + " is BYREF " + typeWord(parameter.type) + ", but " + variable->name + " holds " +
                           describeType(variable->declaredType));
      byRefVariables[i] = variable;
      // The word is an address inside the variable, so what the handler writes there needs no
      // copying back.
      words[i] = type == ValueType::Integer ? reinterpret_cast<abi::Word>(&variable->value.integer)
                                            : reinterpret_cast<abi::Word>(variable->value.string.slot());
      if (record) record->argumentTexts.push_back(variable->name);
      continue;
    }
    // A short way for integers that needs no Value. Arguments it declines go through evaluate
    // below.
    if (std::int32_t integer = 0; type == ValueType::Integer && tryInteger(argument, &integer)) {
      // Passing through intptr_t extends the sign: in a 64-bit word -1 becomes all one bits, not
      // 0x00000000FFFFFFFF.
      words[i] = static_cast<abi::Word>(static_cast<std::intptr_t>(integer));
      if (record) record->argumentTexts.push_back(decimalText(integer));
      continue;
    }
    Value value = evaluate(argument);
    // A Double given for an Integer is cut towards zero, as in an assignment.
    if (type == ValueType::Integer && value.type == ValueType::Double)
      value = Value::ofInteger(integerFromDouble(value.real, argument));
    // Nil is accepted for a MemoryBlock parameter and reaches the handler as 0, through the
    // default case below.
    const bool nilBlock = type == ValueType::MemoryBlock && value.type == ValueType::Nil;
    if (value.type != type && !nilBlock)
      fail(argument,
           which() + " must be " + describeType(type) + ", not " +
               describeType(value.type, value.type == ValueType::Object ? value.object->definition().name : ""));
    switch (value.type) {
      case ValueType::Integer: words[i] = static_cast<abi::Word>(static_cast<std::intptr_t>(value.integer)); break;
      case ValueType::String: words[i] = reinterpret_cast<abi::Word>(value.string.get()); break;
      case ValueType::MemoryBlock: words[i] = reinterpret_cast<abi::Word>(value.block->get()); break;
      default: words[i] = 0; break;
    }
    if (record) record->argumentTexts.push_back(argumentText(value));
    // The word is a bare pointer and owns nothing. Without this a temporary such as a joined
    // string would end with this pass of the loop, before the handler runs. The move comes last
    // because the word and the report text are read from `value` first.
    if (value.type == ValueType::String || value.type == ValueType::MemoryBlock) held.hold(std::move(value));
  }

  const std::span<const abi::Word> passed(words.data(), wanted);
  if (record) showArgumentsAsTheDriverSees(method, passed, record->argumentTexts);
  GuardedCall guarded{call.position, &instance, &method, passed, std::nullopt};
  if (guard_ != nullptr) guard_->beforeCall(guarded);
  const abi::Word result = host::callHandler(method.handler, instance.address(), passed);

  // Only the low 32 bits count: a result ending in FFFFFFFF is -1 whatever the upper bits hold.
  // For a method that returns nothing the word is ignored.
  const std::optional<std::int32_t> returned =
      declaration.returnsInteger ? std::optional(static_cast<std::int32_t>(static_cast<std::uint32_t>(result)))
                                 : std::nullopt;
  // Called before held.release(), so the strings and blocks behind `passed` are still alive when
  // the guard looks at them.
  if (guard_ != nullptr) {
    guarded.result = returned;
    guard_->afterCall(guarded);
  }
  held.release();
  if (record) {
    record->result = returned;
    // BYREF variables are read after the call, so the record shows what the handler left in them.
    for (std::size_t i = 0; i < wanted; ++i) {
      Variable* variable = byRefVariables[i];
      if (variable == nullptr) continue;
      CallRecord::Output output;
      output.parameter = declaration.parameters[i].name;
      output.variable = variable->name;
      output.isString = variable->declaredType.type == ValueType::String;
      output.integer = variable->value.integer;
      // Copied into the record, which then does not depend on later changes to the variable.
      if (output.isString) output.bytes = std::string(variable->value.string.bytes());
      record->outputs.push_back(std::move(output));
    }
    observer_->afterCall(*record);
  }
  // An empty Value can only come back from a statement call; checkMethodCall has refused the other
  // use.
  return returned ? Value::ofInteger(*returned) : Value();
}

}  // namespace orvane::script
