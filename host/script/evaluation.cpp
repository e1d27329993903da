// Evaluating expressions: literals, names, builtins, New and the operators.
#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// Larger MemoryBlocks are refused rather than risking the host's memory.
constexpr std::int32_t kLargestMemoryBlock = 64 * 1024 * 1024;

}  // namespace

bool isComparison(Operator op) {
  switch (op) {
    case Operator::Equal: case Operator::NotEqual: case Operator::Less: case Operator::Greater:
    case Operator::LessOrEqual: case Operator::GreaterOrEqual: return true;
    default: return false;
  }
}

// A comparison's result from the order of its operands (negative, 0, positive).
std::int32_t truth(Operator op, int order) {
  bool holds = false;
  switch (op) {
    case Operator::Equal: holds = order == 0; break;
    case Operator::NotEqual: holds = order != 0; break;
    case Operator::Less: holds = order < 0; break;
    case Operator::Greater: holds = order > 0; break;
    case Operator::LessOrEqual: holds = order <= 0; break;
    default: holds = order >= 0; break;
  }
  return holds ? -1 : 0;
}

// Two Integers combined by the operator of `expression`.
std::int32_t combineIntegers(const Expression& expression, std::int32_t left, std::int32_t right) {
  const Operator op = expression.op;
  const std::int64_t a = left;
  const std::int64_t b = right;
  switch (op) {
    case Operator::Add: return wrap(a + b);
    case Operator::Subtract: return wrap(a - b);
    case Operator::Multiply: return wrap(a * b);
    case Operator::Divide: case Operator::IntegerDivide: case Operator::Modulo:
      if (b == 0) fail(*expression.right, "division by zero");
      return wrap(op == Operator::Modulo ? a % b : a / b);
    case Operator::And: return left & right;
    case Operator::Or: return left | right;
    case Operator::Xor: return left ^ right;
    default:
      if (isComparison(op)) return truth(op, a < b ? -1 : (a > b ? 1 : 0));
      fail(expression, "unknown operator '" + expression.text + "'");
  }
}


bool Interpreter::tryInteger(const Expression& expression, std::int32_t* result) {
  switch (expression.kind) {
    case ExpressionKind::Integer: *result = wrap(expression.value); return true;
    case ExpressionKind::Name: {
      const Variable* variable = variableAt(expression.slot);
      if (variable == nullptr || variable->type != ValueType::Integer) return false;
      *result = variable->integer;
      return true;
    }
    case ExpressionKind::Unary: {
      std::int32_t operand = 0;
      if (!tryInteger(*expression.left, &operand)) return false;
      *result = expression.op == Operator::Negate ? wrap(-static_cast<std::int64_t>(operand)) : ~operand;
      return true;
    }
    case ExpressionKind::Binary: {
      std::int32_t left = 0, right = 0;
      if (!tryInteger(*expression.left, &left) || !tryInteger(*expression.right, &right)) return false;
      *result = combineIntegers(expression, left, right);
      return true;
    }
    default: return false;
  }
}

std::int32_t Interpreter::integerOf(const Expression& expression, std::string_view what) {
  std::int32_t integer = 0;
  if (tryInteger(expression, &integer)) return integer;
  Value value = evaluate(expression);
  if (value.type != ValueType::Integer)
    fail(expression, std::string(what) + " must be an Integer, not " + describeType(value.type));
  return value.integer;
}

StringRef Interpreter::stringOf(const Expression& expression, std::string_view what) {
  Value value = evaluate(expression);
  if (value.type != ValueType::String)
    fail(expression, std::string(what) + " must be a String, not " + describeType(value.type));
  return std::move(value.string);
}

bool Interpreter::condition(const Expression& expression) { return integerOf(expression, "a condition") != 0; }

Value Interpreter::evaluate(const Expression& expression) {
  switch (expression.kind) {
    case ExpressionKind::Integer: return Value::ofInteger(wrap(expression.value));
    case ExpressionKind::String: return Value::ofString(StringRef::fromBytes(expression.text));
    case ExpressionKind::Name: return evaluateName(expression);
    case ExpressionKind::Call: {
      if (variableAt(expression.slot) != nullptr) fail(expression, "'" + expression.text + "' is a variable, not a function");
      if (!isBuiltin(expression.text)) fail(expression, "unknown function '" + expression.text + "'");
      std::vector<Value> arguments;
      for (const ExpressionPtr& argument : expression.arguments) arguments.push_back(evaluate(*argument));
      return withinLimits(expression, callBuiltin(expression, arguments));
    }
    case ExpressionKind::Member: return evaluateMember(expression, false);
    case ExpressionKind::New: return evaluateNew(expression);
    case ExpressionKind::Unary: return evaluateUnary(expression);
    case ExpressionKind::Binary: return withinLimits(expression, evaluateBinary(expression));
  }
  fail(expression, "unknown expression");
}

Value Interpreter::evaluateName(const Expression& expression) {
  if (const Variable* variable = variableAt(expression.slot)) return load(*variable);
  if (isWordText(expression.text, "nil")) return Value();
  if (isBuiltin(expression.text)) {
    std::vector<Value> none;
    return callBuiltin(expression, none);
  }
  if (findClass(expression.text) != nullptr)
    fail(expression, "the class " + expression.text + " is not a value: write New " + expression.text +
                         " or " + expression.text + ".NAME for a constant");
  fail(expression, "unknown name '" + expression.text + "'");
}

Value Interpreter::evaluateNew(const Expression& expression) {
  const std::string type = lowerCase(expression.text);
  if (type == "memoryblock") {
    if (expression.arguments.size() != 1)
      fail(expression, "New MemoryBlock takes 1 argument, its size, not " + std::to_string(expression.arguments.size()));
    const std::int32_t size = integerOf(*expression.arguments[0], "the size of a MemoryBlock");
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
  if (type == "integer" || type == "string" || type == "boolean")
    fail(expression, "New makes objects; " + expression.text + " is a plain value");
  fail(expression, "unknown type '" + expression.text + "'");
}

Value Interpreter::evaluateUnary(const Expression& expression) {
  const bool negate = expression.op == Operator::Negate;
  const std::int32_t operand = integerOf(*expression.left, negate ? "the operand of -" : "the operand of Not");
  return Value::ofInteger(negate ? wrap(-static_cast<std::int64_t>(operand)) : ~operand);
}


Value Interpreter::evaluateBinary(const Expression& expression) {
  const Operator op = expression.op;
  Value left = evaluate(*expression.left);
  Value right = evaluate(*expression.right);
  if (left.type == ValueType::Integer && right.type == ValueType::Integer)
    return Value::ofInteger(combineIntegers(expression, left.integer, right.integer));
  const bool comparison = isComparison(op);
  auto mismatch = [&]() -> Value {
    std::string hint;
    if (op == Operator::Add && (left.type == ValueType::String || right.type == ValueType::String))
      hint = ": use Str() to turn a number into text";
    fail(expression, "'" + expression.text + "' cannot combine " + describeType(left.type) + " and " +
                         describeType(right.type) + hint);
  };

  if (left.type == ValueType::String && right.type == ValueType::String) {
    const std::string_view a = left.string.bytes();
    const std::string_view b = right.string.bytes();
    if (op == Operator::Add) return Value::ofString(StringRef::joined(a, b));
    if (comparison) return compared(op, a.compare(b));
    return mismatch();
  }
  if (op == Operator::Equal || op == Operator::NotEqual) {
    // Objects and MemoryBlocks compare by identity, and with Nil.
    auto identity = [](const Value& v) -> const void* {
      if (v.type == ValueType::MemoryBlock) return v.block.get();
      if (v.type == ValueType::Object) return v.object.get();
      return nullptr;
    };
    const bool leftReference = left.type == ValueType::MemoryBlock || left.type == ValueType::Object || left.type == ValueType::Nil;
    const bool rightReference = right.type == ValueType::MemoryBlock || right.type == ValueType::Object || right.type == ValueType::Nil;
    if (leftReference && rightReference) return compared(op, identity(left) == identity(right) ? 0 : 1);
  }
  return mismatch();
}

}  // namespace orvane::script
