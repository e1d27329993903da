// Evaluating expressions: literals, names, builtins, New and the operators.
#include <cmath>

#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// Larger MemoryBlocks are refused rather than risking the host's memory.
constexpr std::int32_t kLargestMemoryBlock = 64 * 1024 * 1024;

bool isNumber(ValueType type) { return type == ValueType::Integer || type == ValueType::Double; }
// The caller checks isNumber first: a value of another type would give its `real` field, whatever
// that holds. The conversion is exact, since a Double represents each 32-bit Integer.
double numberOf(const Value& value) { return value.type == ValueType::Integer ? value.integer : value.real; }

bool isBitOperator(Operator op) { return op == Operator::And || op == Operator::Or || op == Operator::Xor; }

// Two Doubles combined by an arithmetic operator; false for any other operator.
bool combineDoubles(const Expression& expression, double a, double b, double* result) {
  switch (expression.op) {
    case Operator::Add: *result = a + b; return true;
    case Operator::Subtract: *result = a - b; return true;
    case Operator::Multiply: *result = a * b; return true;
    case Operator::Divide:
      // Floating-point division would quietly give an infinity or NaN here, so zero is refused as
      // it is for Integers. The error points at the divisor, not at the whole expression.
      if (b == 0) fail(*expression.right, "division by zero");
      *result = a / b;
      return true;
    case Operator::Power: *result = std::pow(a, b); return true;
    case Operator::Modulo:
      // std::fmod keeps the sign of the dividend, like % on Integers: -7.5 Mod 2 gives -1.5.
      if (b == 0) fail(*expression.right, "division by zero");
      *result = std::fmod(a, b);
      return true;
    default: return false;
  }
}

}  // namespace

bool isComparison(Operator op) {
  switch (op) {
    case Operator::Equal:
    case Operator::NotEqual:
    case Operator::Less:
    case Operator::Greater:
    case Operator::LessOrEqual:
    case Operator::GreaterOrEqual: return true;
    default: return false;
  }
}

// Turns a three-way order (negative, zero, positive) into the answer of one comparison. Call it
// only with an operator isComparison accepts: any other would be answered as >=.
bool truth(Operator op, int order) {
  switch (op) {
    case Operator::Equal: return order == 0;
    case Operator::NotEqual: return order != 0;
    case Operator::Less: return order < 0;
    case Operator::Greater: return order > 0;
    case Operator::LessOrEqual: return order <= 0;
    default: return order >= 0;
  }
}

// Returns false, leaving `order` unset, when the two types have no order here; evaluateBinary then
// tries identity or reports a mismatch. Integers are compared directly, not subtracted, so that
// -2147483648 against 1 cannot overflow.
bool orderOf(const Value& left, const Value& right, int* order) {
  if (left.type == ValueType::Integer && right.type == ValueType::Integer) {
    *order = left.integer < right.integer ? -1 : left.integer > right.integer ? 1 : 0;
    return true;
  }
  // At least one side is a Double here, so both are compared as Doubles: 1 equals 1.0.
  if (isNumber(left.type) && isNumber(right.type)) {
    const double a = numberOf(left), b = numberOf(right);
    *order = a < b ? -1 : a > b ? 1 : 0;
    return true;
  }
  if (left.type == ValueType::String && right.type == ValueType::String) {
    *order = compareText(left.string.bytes(), right.string.bytes(), true);
    return true;
  }
  if (left.type == ValueType::Boolean && right.type == ValueType::Boolean) {
    *order = left.integer == right.integer ? 0 : 1;
    return true;
  }
  return false;
}

// Works in 64 bits, where no sum, difference or product of two 32-bit values overflows, and passes
// the outcome through wrap. Divide and Power are not handled and would end in the "unknown
// operator" error, so callers send those to combineDoubles.
std::int32_t combineIntegers(const Expression& expression, std::int32_t left, std::int32_t right) {
  const Operator op = expression.op;
  const std::int64_t a = left;
  const std::int64_t b = right;
  switch (op) {
    case Operator::Add: return wrap(a + b);
    case Operator::Subtract: return wrap(a - b);
    case Operator::Multiply: return wrap(a * b);
    case Operator::IntegerDivide:
    case Operator::Modulo:
      if (b == 0) fail(*expression.right, "division by zero");
      return wrap(op == Operator::Modulo ? a % b : a / b);
    case Operator::And: return left & right;
    case Operator::Or: return left | right;
    case Operator::Xor: return left ^ right;
    default: fail(expression, "unknown operator '" + expression.text + "'");
  }
}

// The quick path for arithmetic: it walks the tree without making a Value and runs no routine or
// builtin, so after false the caller can evaluate the same expression again without repeating an
// effect. On false `result` may still have been written, so it must not be read. Errors such as a
// division by zero are thrown from here as well.
bool Interpreter::tryNumber(const Expression& expression, Number* result) {
  switch (expression.kind) {
    case ExpressionKind::Integer: *result = Number{true, wrap(expression.value), 0}; return true;
    case ExpressionKind::Double: *result = Number{false, 0, expression.real}; return true;
    case ExpressionKind::Name: {
      const Variable* variable = variableAt(expression.slot);
      // The name is not a variable: it may be a routine, a builtin or Nil, which evaluateName
      // sorts out.
      if (variable == nullptr) return false;
      if (variable->value.type == ValueType::Integer) *result = Number{true, variable->value.integer, 0};
      else if (variable->value.type == ValueType::Double) *result = Number{false, 0, variable->value.real};
      else return false;
      return true;
    }
    case ExpressionKind::Unary: {
      // The other unary operator is Not, which flips the bits of an Integer: Not 5 gives -6. For a
      // Double this returns false, and evaluateUnary words the error.
      if (expression.op != Operator::Negate) {
        if (!tryNumber(*expression.left, result) || !result->isInteger) return false;
        result->integer = ~result->integer;
        return true;
      }
      if (!tryNumber(*expression.left, result)) return false;
      // Widened before negating, because -(-2147483648) does not fit in 32 bits.
      if (result->isInteger) result->integer = wrap(-static_cast<std::int64_t>(result->integer));
      else result->real = -result->real;
      return true;
    }
    case ExpressionKind::Binary: {
      const Operator op = expression.op;
      // A comparison gives a Boolean, which Number cannot hold.
      if (isComparison(op)) return false;
      Number left, right;
      if (!tryNumber(*expression.left, &left) || !tryNumber(*expression.right, &right)) return false;
      if (left.isInteger && right.isInteger && op != Operator::Divide && op != Operator::Power) {
        *result = Number{true, combineIntegers(expression, left.integer, right.integer), 0};
        return true;
      }
      if (op == Operator::IntegerDivide) {
        // \ divides whole numbers: Doubles are cut to Integers first.
        const std::int32_t a = left.isInteger ? left.integer : integerFromDouble(left.real, *expression.left);
        const std::int32_t b = right.isInteger ? right.integer : integerFromDouble(right.real, *expression.right);
        *result = Number{true, combineIntegers(expression, a, b), 0};
        return true;
      }
      double value = 0;
      // False here for And, Or and Xor with a Double; evaluateBinary cuts the operands to Integers
      // and finishes those.
      if (!combineDoubles(expression, left.asDouble(), right.asDouble(), &value)) return false;
      *result = Number{false, 0, value};
      return true;
    }
    default: return false;
  }
}

// Succeeds only where the result is an Integer by itself; a Double is turned down, not converted,
// so integerOf can convert it and name the place of an error.
bool Interpreter::tryInteger(const Expression& expression, std::int32_t* result) {
  switch (expression.kind) {
    case ExpressionKind::Integer: *result = wrap(expression.value); return true;
    case ExpressionKind::Name: {
      const Variable* variable = variableAt(expression.slot);
      if (variable == nullptr || variable->value.type != ValueType::Integer) return false;
      *result = variable->value.integer;
      return true;
    }
    case ExpressionKind::Unary:
    case ExpressionKind::Binary: {
      // These can never give an Integer, so they are turned down before their operands are worked
      // out for nothing.
      if (expression.kind == ExpressionKind::Binary &&
          (isComparison(expression.op) || expression.op == Operator::Divide || expression.op == Operator::Power))
        return false;
      Number number;
      if (!tryNumber(expression, &number) || !number.isInteger) return false;
      *result = number.integer;
      return true;
    }
    default: return false;
  }
}

// Takes a Double as well, through integerFromDouble, but no Boolean. `what` names the value in the
// error, as in "the size of a MemoryBlock must be an Integer".
std::int32_t Interpreter::integerOf(const Expression& expression, std::string_view what) {
  std::int32_t integer = 0;
  if (tryInteger(expression, &integer)) return integer;
  Value value = evaluate(expression);
  if (value.type == ValueType::Double) return integerFromDouble(value.real, expression);
  if (value.type != ValueType::Integer)
    fail(expression, std::string(what) + " must be an Integer, not " + describeType(value.type));
  return value.integer;
}

StringRef Interpreter::stringOf(const Expression& expression, std::string_view what) {
  Value value = evaluate(expression);
  if (value.type != ValueType::String)
    fail(expression, std::string(what) + " must be a String, not " + describeType(value.type));
  // A member of a local is not moved by a plain return, so the move is spelled out to hand over
  // the reference instead of copying it.
  return std::move(value.string);
}

// Loops and Ifs can test numbers often, so a comparison of plain numbers is answered without
// Values. If either side has other parts, nothing has run yet and the whole expression is
// evaluated from the start.
bool Interpreter::condition(const Expression& expression) {
  if (expression.kind == ExpressionKind::Binary && isComparison(expression.op)) {
    Number left, right;
    if (tryNumber(*expression.left, &left) && tryNumber(*expression.right, &right)) {
      if (left.isInteger && right.isInteger)
        return truth(expression.op, left.integer < right.integer ? -1 : left.integer > right.integer ? 1 : 0);
      const double a = left.asDouble(), b = right.asDouble();
      return truth(expression.op, a < b ? -1 : a > b ? 1 : 0);
    }
  }
  const Value value = evaluate(expression);
  if (value.type == ValueType::Boolean) return value.integer != 0;
  // An Integer is a condition too, as when Boolean was another name for it: anything but 0 is true.
  if (value.type == ValueType::Integer) return value.integer != 0;
  fail(expression, "a condition must be a Boolean, not " + describeType(value.type));
}

Value Interpreter::evaluate(const Expression& expression) {
  // Nested expressions come back through here, so checking at each entry stops a too deep one with
  // a script error before the stack runs out.
  checkStack(expression);
  switch (expression.kind) {
    case ExpressionKind::Integer: return Value::ofInteger(wrap(expression.value));
    case ExpressionKind::Double: return Value::ofDouble(expression.real);
    case ExpressionKind::Boolean: return Value::ofBoolean(expression.value != 0);
    case ExpressionKind::String: return Value::ofString(StringRef::fromBytes(expression.text));
    case ExpressionKind::Name: return evaluateName(expression);
    case ExpressionKind::Call: return evaluateCall(expression);
    case ExpressionKind::Member: return evaluateMember(expression, false);
    case ExpressionKind::New: return evaluateNew(expression);
    case ExpressionKind::Unary: return evaluateUnary(expression);
    // Joining Strings can make a longer one than either operand, so the result is held to the
    // limit on String length.
    case ExpressionKind::Binary: return withinLimits(expression, evaluateBinary(expression));
  }
  fail(expression, "unknown expression");
}

// A variable hides a routine of the same name, and a routine hides a builtin. Parentheses after a
// variable are an index, so only an array may have them.
Value Interpreter::evaluateCall(const Expression& expression) {
  if (Variable* variable = variableAt(expression.slot)) {
    if (variable->value.type != ValueType::Array)
      fail(expression, "'" + expression.text + "' is a variable, not a function");
    return arrayElement(expression, *variable->value.array);
  }
  if (expression.routine != nullptr) return callRoutine(expression, *expression.routine);
  // Checked before the arguments, so that an unknown function fails without running their effects.
  if (!isBuiltin(expression.text)) fail(expression, "unknown function '" + expression.text + "'");
  std::vector<Value> arguments;
  arguments.reserve(expression.arguments.size());
  for (const ExpressionPtr& argument : expression.arguments) arguments.push_back(evaluate(*argument));
  return withinLimits(expression, callBuiltin(expression, arguments));
}

Value Interpreter::evaluateName(const Expression& expression) {
  // The same precedence as in evaluateCall, with Nil after the routines. A routine or builtin
  // named without parentheses is called with no arguments.
  if (const Variable* variable = variableAt(expression.slot)) return load(*variable);
  if (expression.routine != nullptr) return callRoutine(expression, *expression.routine);
  if (isWordText(expression.text, "nil")) return Value();
  if (isBuiltin(expression.text)) {
    std::vector<Value> none;
    return callBuiltin(expression, none);
  }
  // A class name alone is an error either way; the lookup only gives a more helpful message.
  if (findClass(expression.text) != nullptr)
    fail(expression, "the class " + expression.text + " is not a value: write New " + expression.text + " or " +
                         expression.text + ".NAME for a constant");
  fail(expression, "unknown name '" + expression.text + "'");
}

Value Interpreter::evaluateNew(const Expression& expression) {
  const std::string type = lowerCase(expression.text);
  // Tested before the registered classes, so a class of this name could not take its place.
  if (type == "memoryblock") {
    if (expression.arguments.size() != 1)
      fail(expression,
           "New MemoryBlock takes 1 argument, its size, not " + std::to_string(expression.arguments.size()));
    const std::int32_t size = integerOf(*expression.arguments[0], "the size of a MemoryBlock");
    // Negative sizes must stop here, since the cast to std::size_t below would turn -1 into an
    // enormous size. 0 is allowed, and 67108864 is the largest size accepted.
    if (size < 0 || size > kLargestMemoryBlock)
      fail(*expression.arguments[0], "a MemoryBlock of " + decimalText(size) + " bytes cannot be made");
    Value value;
    value.type = ValueType::MemoryBlock;
    value.block = std::make_shared<MemoryBlockHolder>(static_cast<std::size_t>(size));
    return value;
  }
  if (const host::RegisteredClass* definition = findClass(expression.text)) {
    if (!expression.arguments.empty()) fail(expression, "New " + definition->name + " takes no arguments");
    Value value;
    value.type = ValueType::Object;
    value.object = std::make_shared<Instance>(*definition);
    return value;
  }
  // New fails from here on; the type is looked up only to choose the message.
  if (TypeSpec plain; typeNamed(expression.text, false, &plain))
    fail(expression, "New makes objects; " + expression.text + " is a plain value");
  fail(expression, "unknown type '" + expression.text + "'");
}

Value Interpreter::evaluateUnary(const Expression& expression) {
  const bool negate = expression.op == Operator::Negate;
  Value operand = evaluate(*expression.left);
  if (negate) {
    if (operand.type == ValueType::Integer) return Value::ofInteger(wrap(-static_cast<std::int64_t>(operand.integer)));
    if (operand.type == ValueType::Double) return Value::ofDouble(-operand.real);
    fail(*expression.left, "the operand of - must be a number, not " + describeType(operand.type));
  }
  // Not is logical on a Boolean but flips bits on an Integer, so Not True is False while Not 1 is
  // -2, which still counts as true in a condition.
  if (operand.type == ValueType::Boolean) return Value::ofBoolean(operand.integer == 0);
  if (operand.type == ValueType::Integer) return Value::ofInteger(~operand.integer);
  fail(*expression.left, "the operand of Not must be a Boolean or an Integer, not " + describeType(operand.type));
}

Value Interpreter::evaluateBinary(const Expression& expression) {
  // Tried before either side is evaluated; after false, both sides are evaluated in full below,
  // left first. And and Or do not stop early: the right side runs even when the left decides the
  // answer.
  if (Number number; tryNumber(expression, &number))
    return number.isInteger ? Value::ofInteger(number.integer) : Value::ofDouble(number.real);
  const Operator op = expression.op;
  Value left = evaluate(*expression.left);
  Value right = evaluate(*expression.right);
  const bool comparison = isComparison(op);
  // Ends in fail, so it never returns; the declared Value type lets callers write `return
  // mismatch()`.
  auto mismatch = [&]() -> Value {
    std::string hint;
    if (op == Operator::Add && (left.type == ValueType::String || right.type == ValueType::String))
      hint = ": use Str() to turn a number into text";
    fail(expression, "'" + expression.text + "' cannot combine " + describeType(left.type) + " and " +
                         describeType(right.type) + hint);
  };
  if (comparison) {
    // Two numbers always have an order, so no comparison of numbers goes past this line. Types
    // without one fall through to the identity test at the end.
    if (int order = 0; orderOf(left, right, &order)) return Value::ofBoolean(truth(op, order));
  }
  if (isNumber(left.type) && isNumber(right.type)) {
    // Reached when tryNumber gave up, for example because an operand is a function call; the rules
    // for Integers and Doubles are the same as there.
    if (left.type == ValueType::Integer && right.type == ValueType::Integer && op != Operator::Divide &&
        op != Operator::Power)
      return Value::ofInteger(combineIntegers(expression, left.integer, right.integer));
    if (op == Operator::IntegerDivide || isBitOperator(op)) {
      // \ and the bit operators work on whole numbers: a Double is cut to an Integer first.
      const std::int32_t a =
          left.type == ValueType::Integer ? left.integer : integerFromDouble(left.real, *expression.left);
      const std::int32_t b =
          right.type == ValueType::Integer ? right.integer : integerFromDouble(right.real, *expression.right);
      return Value::ofInteger(combineIntegers(expression, a, b));
    }
    double value = 0;
    if (combineDoubles(expression, numberOf(left), numberOf(right), &value)) return Value::ofDouble(value);
    return mismatch();
  }
  if (isBitOperator(op)) {
    if (left.type == ValueType::Boolean && right.type == ValueType::Boolean) {
      const bool a = left.integer != 0, b = right.integer != 0;
      return Value::ofBoolean(op == Operator::And ? (a && b) : op == Operator::Or ? (a || b) : (a != b));
    }
    // A Boolean with an Integer: the Boolean counts as -1 or 0, as when it was an Integer.
    auto bits = [](const Value& v) { return v.type == ValueType::Boolean ? (v.integer != 0 ? -1 : 0) : v.integer; };
    // With True as -1, all bits set, True And 6 gives 6 and True Or 6 gives -1; False Or 6 gives
    // 6. The result is an Integer, whereas two Booleans give a Boolean.
    const bool mixed = (left.type == ValueType::Boolean && right.type == ValueType::Integer) ||
                       (left.type == ValueType::Integer && right.type == ValueType::Boolean);
    if (mixed) return Value::ofInteger(combineIntegers(expression, bits(left), bits(right)));
  }
  if (left.type == ValueType::String && right.type == ValueType::String && op == Operator::Add)
    return Value::ofString(StringRef::joined(left.string.bytes(), right.string.bytes()));
  if (op == Operator::Equal || op == Operator::NotEqual) {
    // Objects, MemoryBlocks and arrays compare by identity, and with Nil.
    auto identity = [](const Value& v) -> const void* {
      if (v.type == ValueType::MemoryBlock) return v.block.get();
      if (v.type == ValueType::Object) return v.object.get();
      if (v.type == ValueType::Array) return v.array.get();
      // Nil has no object, so it equals another Nil and any reference that holds a null pointer.
      return nullptr;
    };
    auto isReference = [](const Value& v) {
      return v.type == ValueType::MemoryBlock || v.type == ValueType::Object || v.type == ValueType::Nil ||
             v.type == ValueType::Array;
    };
    // The order is only 0 or 1, enough for = and <>. Two different kinds, such as an array and a
    // MemoryBlock, are simply unequal, but a reference against a number or String is a mismatch.
    if (isReference(left) && isReference(right))
      return Value::ofBoolean(truth(op, identity(left) == identity(right) ? 0 : 1));
  }
  return mismatch();
}

}  // namespace orvane::script
