// What the parts of the interpreter share: the variables, the frames of
// running blocks, and the small helpers each part uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "abi/invariant.h"
#include "host/script/interpreter.h"

namespace orvane::script {

[[noreturn]] inline void fail(const Expression& at, const std::string& reason) {
  throw ScriptError(at.position, reason);
}
[[noreturn]] inline void fail(const Statement& at, const std::string& reason) {
  throw ScriptError(at.position, reason);
}

inline std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// "Integer", "String", "MemoryBlock": a parameter's type as declared.
const char* typeWord(host::ValueType type);
ValueType scriptType(host::ValueType type);

// A short text of a value as it was passed, for the call report.
std::string argumentText(const Value& value);

// The rows of a member's name in the class of the object, remembered at the
// member's place in the program for as long as the objects there are of that class.
const host::RegisteredClass::Members* membersOf(const Expression& member, const host::RegisteredClass& definition);
const host::RegisteredMethod* methodOf(const Expression& member, const host::RegisteredClass& definition);
const host::RegisteredProperty* propertyOf(const Expression& member, const host::RegisteredClass& definition);
const host::RegisteredConstant* constantOf(const Expression& member, const host::RegisteredClass& definition);

// A MemoryBlock's value member by name (Byte, UInt16Value, StringValue, ...):
// the type of its value and the count of its arguments; false for none.
bool memoryBlockValueMember(std::string_view name, ValueType* type, std::size_t* arguments);

// "Add takes 2 arguments, not 1"
std::string takesArguments(std::string_view name, std::size_t wanted, std::size_t given);
// A class method called with as many arguments as its declaration has, and
// used as a value only when it gives one; else the script stops at the call.
void checkMethodCall(const Expression& call, const host::RegisteredMethod& method, bool asStatement);

bool isComparison(Operator op);
// A comparison's result from the order of its operands (negative, 0, positive).
bool truth(Operator op, int order);
// Two Integers combined by the operator of `expression`: arithmetic and bits.
std::int32_t combineIntegers(const Expression& expression, std::int32_t left, std::int32_t right);
// The order of two values a comparison can compare (numbers, Strings,
// Booleans); false when they cannot be compared.
bool orderOf(const Value& left, const Value& right, int* order);

// A value made fit for a variable, element or parameter of `type`: a Double
// given to an Integer is cut towards zero, an Integer to a Double widened, a
// Double to a Single rounded. `holder`, its parts joined, names what holds
// it for the message; it is joined only when the value does not fit.
Value converted(const TypeSpec& type, Value value, const Expression& at,
                std::initializer_list<std::string_view> holder);

// A Double cut towards zero to an Integer; an error when it does not fit.
std::int32_t integerFromDouble(double value, const Expression& at);

inline bool holdsReference(ValueType type) {
  return type == ValueType::String || type == ValueType::MemoryBlock || type == ValueType::Object ||
         type == ValueType::Array;
}

// Whether a value already fits a holder of the type, without conversion.
inline bool fitsAsItIs(const TypeSpec& type, const Value& value) {
  switch (type.type) {
    case ValueType::Integer:
    case ValueType::Double:
    case ValueType::Boolean:
    case ValueType::String: return value.type == type.type;
    default: return false;
  }
}

// A For loop's counter of another type, and a Step an Integer counter cannot take.
inline std::string forCounterReason(const std::string& counter) {
  return "the loop variable " + counter + " must be an Integer, a Single or a Double";
}
inline std::string forStepReason(const std::string& counter) {
  return "the Step of a For loop over the Integer " + counter + " must be a whole number: declare " + counter +
         " As Double to count in fractions";
}

// The deepest nesting of Sub and Function calls: deeper is an endless recursion.
inline constexpr int kDeepestCalls = 400;

// Each pass recurses on the tree; the parser bounds an expression's depth
// and a block's nesting, but only the stack itself bounds how deep calls,
// each with its own expressions, may go together, and frames differ in size
// from build to build.
template <class At>
void Interpreter::checkStack(const At& at) const {
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor_)
    fail(at, "nested too deeply: these calls and expressions would use up the stack");
}

struct Interpreter::Variable {
  std::string name;
  TypeSpec declaredType;
  // Of the declared type's value type (a Double for a Single), or Nil for a
  // MemoryBlock, object or array without one.
  Value value;
  Variable* alias = nullptr;  // a ByRef parameter: the caller's variable
  bool isConst = false;
};

inline Interpreter::Variable* Interpreter::variableAt(const VariableSlot& slot) {
  switch (slot.kind) {
    case VariableSlot::Kind::None: return nullptr;
    case VariableSlot::Kind::TopLevel: return static_cast<Variable*>(slot.variable);
    case VariableSlot::Kind::Frame: {
      // A slot names a frame of the running Sub or Function, alive now.
      ORVANE_INVARIANT(base_ + slot.depth <= depth_ && base_ + slot.depth < frames_.size() &&
                       slot.index < frames_[base_ + slot.depth].size());
      Variable* variable = &frames_[base_ + slot.depth][slot.index];
      return variable->alias != nullptr ? variable->alias : variable;
    }
  }
  return nullptr;
}

// A block's variables while it runs; on leaving, by its end or an error,
// they are released.
class Interpreter::Frame {
 public:
  Frame(Interpreter& interpreter, std::uint32_t variables) : interpreter_(interpreter), variables_(variables) {
    const std::uint32_t depth = ++interpreter_.depth_;
    if (variables_ == 0) return;
    if (interpreter_.frames_.size() <= depth) interpreter_.frames_.resize(depth + 1);
    // No frame of this depth is alive now, so nothing points into it.
    std::vector<Variable>& frame = interpreter_.frames_[depth];
    if (frame.size() < variables_) frame.resize(variables_);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    if (variables_ != 0) {
      // Only what holds a reference is let go; the rest is set afresh by
      // whatever declares the variable next.
      std::vector<Variable>& frame = interpreter_.frames_[interpreter_.depth_];
      for (std::uint32_t i = 0; i < variables_; ++i) {
        Variable& variable = frame[i];
        variable.alias = nullptr;
        if (holdsReference(variable.value.type)) variable.value = Value();
      }
    }
    ORVANE_INVARIANT(interpreter_.depth_ > 0);
    interpreter_.depth_--;
  }

 private:
  Interpreter& interpreter_;
  std::uint32_t variables_;
};

}  // namespace orvane::script
