#include "host/script/interpreter.h"

#include "host/script/driver_arguments.h"

#include <array>
#include <cctype>
#include <limits>
#include <new>

#include "host/script/builtins.h"
#include "host/script/driver_arguments.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

[[noreturn]] void fail(const Expression& at, const std::string& reason) { throw ScriptError(at.position, reason); }
[[noreturn]] void fail(const Statement& at, const std::string& reason) { throw ScriptError(at.position, reason); }

std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Larger MemoryBlocks are refused rather than risking the host's memory.
constexpr std::int32_t kLargestMemoryBlock = 64 * 1024 * 1024;

const char* typeWord(host::ValueType type) {
  switch (type) {
    case host::ValueType::Integer: return "Integer";
    case host::ValueType::String: return "String";
    case host::ValueType::MemoryBlock: return "MemoryBlock";
  }
  return "?";
}

ValueType scriptType(host::ValueType type) {
  switch (type) {
    case host::ValueType::Integer: return ValueType::Integer;
    case host::ValueType::String: return ValueType::String;
    case host::ValueType::MemoryBlock: return ValueType::MemoryBlock;
  }
  return ValueType::Nil;
}

// A short text of a value as it was passed, for the call report.
std::string argumentText(const Value& value) {
  switch (value.type) {
    case ValueType::Integer: return decimalText(value.integer);
    case ValueType::String: {
      std::string text = "\"";
      const std::string_view bytes = value.string.bytes();
      constexpr std::size_t kShown = 40;
      for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '"') text += "\"\"";
        else if (c >= 32 && c < 127) text += static_cast<char>(c);
        else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          text += escaped;
        }
      }
      if (bytes.size() > kShown) text += "...";
      return text + "\"";
    }
    case ValueType::MemoryBlock: return "MemoryBlock(" + std::to_string(value.block->bytes().size()) + ")";
    case ValueType::Object: return value.object->definition().name;
    case ValueType::Nil: return "Nil";
  }
  return "?";
}

// The strings and MemoryBlocks passed to a handler, kept alive until it
// returns. Only what is held is made and destroyed, in the order passed.
class HeldValues {
 public:
  HeldValues() = default;
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  ~HeldValues() { release(); }
  void hold(Value&& value) { new (&slots_[count_++].value) Value(std::move(value)); }
  void release() {
    for (std::size_t i = 0; i < count_; ++i) slots_[i].value.~Value();
    count_ = 0;
  }

 private:
  union Slot {
    Slot() {}
    ~Slot() {}
    Value value;
  };
  std::array<Slot, host::kMaxHandlerArguments> slots_;
  std::size_t count_ = 0;
};

// The rows of a member's name in the class of the object, remembered at the
// member's place in the program for as long as the objects there are of that class.
const host::RegisteredClass::Members* membersOf(const Expression& member, const host::RegisteredClass& definition) {
  if (member.memberClass != &definition) {
    member.memberClass = &definition;
    member.members = definition.findMembers(member.text);
  }
  return static_cast<const host::RegisteredClass::Members*>(member.members);
}
const host::RegisteredMethod* methodOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  return rows == nullptr || rows->method < 0 ? nullptr : &definition.methods[static_cast<std::size_t>(rows->method)];
}
const host::RegisteredProperty* propertyOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  return rows == nullptr || rows->property < 0 ? nullptr
                                               : &definition.properties[static_cast<std::size_t>(rows->property)];
}
const host::RegisteredConstant* constantOf(const Expression& member, const host::RegisteredClass& definition) {
  const auto* rows = membersOf(member, definition);
  return rows == nullptr || rows->constant < 0 ? nullptr
                                               : &definition.constants[static_cast<std::size_t>(rows->constant)];
}

}  // namespace

struct Interpreter::Variable {
  std::string name;
  ValueType type = ValueType::Integer;
  const host::RegisteredClass* objectClass = nullptr;  // for Object variables
  std::int32_t integer = 0;
  StringRef string;
  std::shared_ptr<MemoryBlockHolder> block;
  std::shared_ptr<Instance> object;
};

// Finds, before a program runs, the variable each name stands for: the
// scopes are the blocks, so what a name means at a place in the text is
// what it means whenever that place runs. Names that are no variable there
// are left unresolved and keep their meaning and message at run time.
class Interpreter::Resolver {
 public:
  explicit Resolver(Interpreter& interpreter) : interpreter_(interpreter) { levels_.emplace_back(); }

  void block(const Block& block, bool newLevel) {
    if (newLevel) levels_.emplace_back();
    for (const StatementPtr& statement : block) this->statement(*statement);
    if (newLevel) {
      block.variables = levels_.back().count;
      levels_.pop_back();
    }
  }

 private:
  struct Level {
    std::map<std::string, VariableSlot> names;  // by lower-case name
    std::uint32_t count = 0;
  };

  VariableSlot lookup(const std::string& name) const {
    const std::string key = lowerCase(name);
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
      auto found = level->names.find(key);
      if (found != level->names.end()) return found->second;
    }
    auto declared = interpreter_.topLevel_.find(key);
    if (declared == interpreter_.topLevel_.end()) return {};
    return VariableSlot{VariableSlot::Kind::TopLevel, 0, 0, declared->second};
  }

  // A new variable of the innermost level; None when the level has one of that name already.
  VariableSlot declare(const std::string& name) {
    const std::string key = lowerCase(name);
    Level& level = levels_.back();
    const bool topLevel = levels_.size() == 1;
    // At the prompt a line may declare again what an earlier line declared.
    const bool earlier = topLevel && !interpreter_.interactive_ && interpreter_.topLevel_.count(key) != 0;
    if (level.names.count(key) != 0 || earlier) return {};
    VariableSlot slot;
    if (topLevel) {
      slot.kind = VariableSlot::Kind::TopLevel;
      slot.variable = &interpreter_.topLevelStorage_.emplace_back();
    } else {
      slot.kind = VariableSlot::Kind::Frame;
      slot.depth = static_cast<std::uint32_t>(levels_.size() - 1);
      slot.index = level.count++;
    }
    level.names[key] = slot;
    return slot;
  }

  void expression(const Expression* expression) {
    if (expression == nullptr) return;
    expression->slot = {};
    expression->memberClass = nullptr;
    expression->members = nullptr;
    if (expression->kind == ExpressionKind::Name || expression->kind == ExpressionKind::Call)
      expression->slot = lookup(expression->text);
    this->expression(expression->object.get());
    this->expression(expression->left.get());
    this->expression(expression->right.get());
    for (const ExpressionPtr& argument : expression->arguments) this->expression(argument.get());
  }

  void statement(const Statement& statement) {
    expression(statement.target.get());
    // A Dim's value, and a For's bounds, are worked out before the names they declare exist.
    expression(statement.value.get());
    expression(statement.limit.get());
    expression(statement.step.get());
    for (const ExpressionPtr& value : statement.values) expression(value.get());
    switch (statement.kind) {
      case StatementKind::Dim:
        statement.nameSlots.clear();
        for (const std::string& name : statement.names) statement.nameSlots.push_back(declare(name));
        break;
      case StatementKind::If:
        for (const ConditionalBlock& branch : statement.branches) {
          expression(branch.condition.get());
          block(branch.body, true);
        }
        block(statement.elseBody, true);
        break;
      case StatementKind::For:
        levels_.emplace_back();  // the loop's own counter, if it declares one
        statement.loopSlot =
            statement.declaresLoopVariable ? declare(statement.loopVariable) : lookup(statement.loopVariable);
        statement.loopFrame = levels_.back().count;
        block(statement.body, true);
        levels_.pop_back();
        break;
      case StatementKind::While: block(statement.body, true); break;
      default: break;
    }
  }

  Interpreter& interpreter_;
  std::vector<Level> levels_;  // [0]: the top level
};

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
      std::vector<Variable>& frame = interpreter_.frames_[interpreter_.depth_];
      for (std::uint32_t i = 0; i < variables_; ++i) frame[i] = Variable();
    }
    interpreter_.depth_--;
  }

 private:
  Interpreter& interpreter_;
  std::uint32_t variables_;
};

Interpreter::Interpreter(const std::vector<host::RegisteredClass>& classes, std::ostream& out)
    : classes_(classes), out_(out) {}

Interpreter::~Interpreter() { clear(); }

void Interpreter::clear() {
  // By name; no variable's value depends on another's.
  for (auto& [name, variable] : topLevel_) *variable = Variable();
  topLevel_.clear();
  topLevelStorage_.clear();
}

std::vector<Interpreter::VariableInfo> Interpreter::variables() const {
  std::vector<VariableInfo> result;
  for (const auto& [key, variable] : topLevel_) result.push_back({variable->name, variable->type, variable->objectClass});
  return result;
}

bool Interpreter::run(const Program& program) {
  loopDepth_ = 0;
  Resolver(*this).block(program.statements, false);
  const Flow flow = runBlock(program.statements, false);
  return flow != Flow::ExitScript;
}

// ---- statements ----------------------------------------------------------------

Interpreter::Flow Interpreter::runBlock(const Block& block, bool newScope) {
  std::optional<Frame> frame;
  if (newScope) frame.emplace(*this, block.variables);
  Flow flow = Flow::Normal;
  for (const StatementPtr& statement : block) {
    flow = runStatement(*statement);
    if (flow != Flow::Normal) break;
  }
  return flow;
}

void Interpreter::countStep(const Statement& at) {
  if (limits_.steps != 0 && ++steps_ > limits_.steps)
    fail(at, "the script ran more than " + std::to_string(limits_.steps) + " statements and loop rounds");
}

Value Interpreter::withinLimits(const Expression& at, Value value) const {
  if (limits_.stringBytes != 0 && value.type == ValueType::String && value.string.bytes().size() > limits_.stringBytes)
    fail(at, "a String longer than " + std::to_string(limits_.stringBytes) + " bytes");
  return value;
}

Interpreter::Flow Interpreter::runStatement(const Statement& statement) {
  pollInterrupt(statement);
  countStep(statement);
  try {
    return runStatementKind(statement);
  } catch (const std::bad_alloc&) {
    fail(statement, "out of memory: the host could not hold the value");
  }
}

void Interpreter::pollInterrupt(const Statement& at) {
  if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed) && interrupt_->exchange(false))
    fail(at, kInterruptedReason);
}

Interpreter::Flow Interpreter::runStatementKind(const Statement& statement) {
  switch (statement.kind) {
    case StatementKind::Dim: runDim(statement); return Flow::Normal;
    case StatementKind::Assign: runAssign(statement); return Flow::Normal;
    case StatementKind::Call: runCallStatement(statement); return Flow::Normal;
    case StatementKind::Print: runPrint(statement); return Flow::Normal;
    case StatementKind::If: return runIf(statement);
    case StatementKind::For: return runFor(statement);
    case StatementKind::While: return runWhile(statement);
    case StatementKind::Exit:
      if (statement.exitKind == "for") return Flow::ExitFor;
      if (statement.exitKind == "while") return Flow::ExitWhile;
      return loopDepth_ > 0 ? Flow::ExitLoop : Flow::ExitScript;
  }
  return Flow::Normal;
}

void Interpreter::runDim(const Statement& statement) {
  const std::string type = lowerCase(statement.typeName);
  ValueType valueType;
  const host::RegisteredClass* objectClass = nullptr;
  if (type == "integer" || type == "boolean") valueType = ValueType::Integer;
  else if (type == "string") valueType = ValueType::String;
  else if (type == "memoryblock") valueType = ValueType::MemoryBlock;
  else if ((objectClass = findClass(statement.typeName)) != nullptr) valueType = ValueType::Object;
  else throw ScriptError(statement.position, "unknown type '" + statement.typeName + "'");

  // The value is computed before the names exist, as in "Dim x As Integer = x + 1" it must not see x.
  std::optional<Value> initial;
  if (statement.value) initial = evaluate(*statement.value);

  for (std::size_t i = 0; i < statement.names.size(); ++i) {
    const std::string& name = statement.names[i];
    Variable* slot = variableAt(statement.nameSlots[i]);
    if (slot == nullptr) throw ScriptError(statement.namePositions[i], "'" + name + "' is already declared");
    if (isBuiltin(name) || findClass(name) != nullptr)
      throw ScriptError(statement.namePositions[i], "'" + name + "' is a built-in name and cannot be a variable");
    Variable variable;
    variable.name = name;
    variable.type = valueType;
    variable.objectClass = objectClass;
    if (initial) store(variable, *initial, *statement.value);
    *slot = std::move(variable);
    if (statement.nameSlots[i].kind == VariableSlot::Kind::TopLevel) {
      // Declared again at the prompt: the earlier variable lets go of its value.
      Variable*& declared = topLevel_[lowerCase(name)];
      if (declared != nullptr && declared != slot) *declared = Variable();
      declared = slot;
    }
  }
}

void Interpreter::runAssign(const Statement& statement) {
  const Expression& target = *statement.target;
  if (target.kind == ExpressionKind::Name) {
    Variable& variable = variableFor(target);
    if (variable.type == ValueType::Integer && tryInteger(*statement.value, &variable.integer)) return;
    store(variable, evaluate(*statement.value), *statement.value);
    return;
  }
  // A member: a MemoryBlock's contents, or a property of an object.
  Value object = evaluate(*target.object);
  if (object.type == ValueType::MemoryBlock) {
    assignMemoryBlockMember(target, *object.block, evaluate(*statement.value));
    return;
  }
  if (object.type == ValueType::Object) {
    const host::RegisteredClass& definition = object.object->definition();
    if (const host::RegisteredProperty* property = propertyOf(target, definition)) {
      if (property->setter == nullptr) fail(target, property->name + " is read-only");
      Value value = evaluate(*statement.value);
      if (value.type != scriptType(property->type))
        fail(*statement.value, property->name + " takes " + describeType(scriptType(property->type)) + ", not " +
                                   describeType(value.type));
      const abi::Word word = value.type == ValueType::Integer
                                 ? static_cast<abi::Word>(static_cast<std::intptr_t>(value.integer))
                                 : reinterpret_cast<abi::Word>(value.string.get());
      const abi::Word arguments[] = {word};
      host::callHandler(property->setter, object.object->address(), arguments);
      return;
    }
    if (constantOf(target, definition) != nullptr) fail(target, target.text + " is a constant");
    if (methodOf(target, definition) != nullptr) fail(target, target.text + " is a method and cannot be assigned");
    fail(target, definition.name + " has no property '" + target.text + "'");
  }
  if (object.type == ValueType::Nil) fail(*target.object, "the object is Nil");
  fail(target, describeType(object.type) + " has no member '" + target.text + "' to assign");
}

void Interpreter::runCallStatement(const Statement& statement) {
  const Expression& call = *statement.value;
  const bool constantOfClass = call.kind == ExpressionKind::Member && call.object->kind == ExpressionKind::Name &&
                               variableAt(call.object->slot) == nullptr && findClass(call.object->text) != nullptr;
  if (call.kind == ExpressionKind::Member && !constantOfClass) {
    if (Instance* instance = lentInstance(*call.object)) {
      if (const host::RegisteredMethod* method = methodOf(call, instance->definition())) {
        callMethod(call, *instance, *method, true);
        return;
      }
    } else if (Value object = evaluate(*call.object); object.type == ValueType::Object) {
      if (const host::RegisteredMethod* method = methodOf(call, object.object->definition())) {
        callMethod(call, *object.object, *method, true);
        return;
      }
    }
  }
  // Anything else on a line of its own is a value.
  Value value = evaluate(call);
  if (!interactive_) fail(call, "this is a value, not a statement: use it in an assignment or Print it");
  if (value.type == ValueType::Integer) out_ << decimalText(value.integer) << "\n";
  else if (value.type == ValueType::String) out_ << value.string.bytes() << "\n";
  else out_ << argumentText(value) << "\n";
  out_.flush();
}

void Interpreter::runPrint(const Statement& statement) {
  std::string line;
  for (const ExpressionPtr& expression : statement.values) {
    Value value = evaluate(*expression);
    if (value.type == ValueType::Integer) line += decimalText(value.integer);
    else if (value.type == ValueType::String) line += value.string.bytes();
    else fail(*expression, "Print shows Integers and Strings, not " + describeType(value.type));
  }
  out_ << line << "\n";
  out_.flush();
}

Interpreter::Flow Interpreter::runIf(const Statement& statement) {
  for (const ConditionalBlock& branch : statement.branches)
    if (condition(*branch.condition)) return runBlock(branch.body, true);
  if (statement.hasElse) return runBlock(statement.elseBody, true);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::runFor(const Statement& statement) {
  const std::int32_t start = integerOf(*statement.value, "the start of a For loop");
  const std::int32_t limit = integerOf(*statement.limit, "the end of a For loop");
  const std::int32_t step = statement.step ? integerOf(*statement.step, "the Step of a For loop") : 1;
  if (step == 0) fail(*statement.step, "a Step of 0 would never end the loop");

  Frame frame(*this, statement.loopFrame);  // the loop's own counter, if it declares one
  Variable* counter = variableAt(statement.loopSlot);
  if (statement.declaresLoopVariable) {
    counter->name = statement.loopVariable;
  } else {
    if (counter == nullptr) fail(statement, "unknown name '" + statement.loopVariable + "': Dim it first, or write For " +
                                                statement.loopVariable + " As Integer = ...");
    if (counter->type != ValueType::Integer) fail(statement, "the loop variable " + counter->name + " must be an Integer");
  }
  Flow result = Flow::Normal;
  loopDepth_++;
  std::int64_t current = start;
  for (;;) {
    // As in the host's language the counter ends one step past the limit.
    counter->integer = static_cast<std::int32_t>(current);
    if (step > 0 ? current > limit : current < limit) break;
    pollInterrupt(statement);
    countStep(statement);
    const Flow flow = runBlock(statement.body, true);
    if (flow == Flow::ExitFor || flow == Flow::ExitLoop) break;
    if (flow != Flow::Normal) {
      result = flow;
      break;
    }
    current = static_cast<std::int64_t>(counter->integer) + step;
    if (current > std::numeric_limits<std::int32_t>::max() || current < std::numeric_limits<std::int32_t>::min()) break;
  }
  loopDepth_--;
  return result;
}

Interpreter::Flow Interpreter::runWhile(const Statement& statement) {
  loopDepth_++;
  Flow result = Flow::Normal;
  while (condition(*statement.value)) {
    pollInterrupt(statement);
    countStep(statement);
    const Flow flow = runBlock(statement.body, true);
    if (flow == Flow::ExitWhile || flow == Flow::ExitLoop) break;
    if (flow != Flow::Normal) {
      result = flow;
      break;
    }
  }
  loopDepth_--;
  return result;
}

// ---- variables --------------------------------------------------------------------

Interpreter::Variable* Interpreter::variableAt(const VariableSlot& slot) {
  switch (slot.kind) {
    case VariableSlot::Kind::None: return nullptr;
    case VariableSlot::Kind::TopLevel: return static_cast<Variable*>(slot.variable);
    case VariableSlot::Kind::Frame: return &frames_[slot.depth][slot.index];
  }
  return nullptr;
}

Instance* Interpreter::lentInstance(const Expression& expression) {
  if (expression.kind != ExpressionKind::Name) return nullptr;
  Variable* variable = variableAt(expression.slot);
  return variable != nullptr && variable->type == ValueType::Object ? variable->object.get() : nullptr;
}

Interpreter::Variable& Interpreter::variableFor(const Expression& name) {
  Variable* variable = variableAt(name.slot);
  if (variable != nullptr) return *variable;
  if (isBuiltin(name.text) || findClass(name.text) != nullptr || isWordText(name.text, "nil"))
    fail(name, "'" + name.text + "' is not a variable");
  fail(name, "unknown name '" + name.text + "': declare it with Dim first");
}

void Interpreter::store(Variable& variable, Value value, const Expression& at) {
  const bool nilAllowed = variable.type == ValueType::MemoryBlock || variable.type == ValueType::Object;
  if (value.type == ValueType::Nil && nilAllowed) {
    variable.block.reset();
    variable.object.reset();
    return;
  }
  const bool sameClass = value.type != ValueType::Object || &value.object->definition() == variable.objectClass;
  if (value.type != variable.type || !sameClass)
    fail(at, variable.name + " holds " +
                 describeType(variable.type, variable.objectClass != nullptr ? variable.objectClass->name : "") + ", not " +
                 describeType(value.type, value.type == ValueType::Object ? value.object->definition().name : ""));
  switch (value.type) {
    case ValueType::Integer: variable.integer = value.integer; break;
    case ValueType::String:
      if (guard_ != nullptr && variable.string.get() != nullptr && variable.string.get() != value.string.get())
        guard_->beforeReplacing(at.position, variable.name, variable.string.get());
      variable.string = std::move(value.string);
      break;
    case ValueType::MemoryBlock: variable.block = std::move(value.block); break;
    case ValueType::Object: variable.object = std::move(value.object); break;
    case ValueType::Nil: break;
  }
}

Value Interpreter::load(const Variable& variable) const {
  Value value;
  value.type = variable.type;
  switch (variable.type) {
    case ValueType::Integer: value.integer = variable.integer; break;
    case ValueType::String: value.string = variable.string; break;
    case ValueType::MemoryBlock:
      value.block = variable.block;
      if (!value.block) value.type = ValueType::Nil;
      break;
    case ValueType::Object:
      value.object = variable.object;
      if (!value.object) value.type = ValueType::Nil;
      break;
    case ValueType::Nil: break;
  }
  return value;
}

const host::RegisteredClass* Interpreter::findClass(std::string_view name) const {
  for (const host::RegisteredClass& definition : classes_)
    if (host::sameNameIgnoringCase(definition.name, name)) return &definition;
  return nullptr;
}

namespace {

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
Value compared(Operator op, int order) { return Value::ofInteger(truth(op, order)); }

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

}  // namespace

// ---- expressions ----------------------------------------------------------------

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

// ---- members ----------------------------------------------------------------------

Value Interpreter::evaluateMember(const Expression& expression, bool asStatement) {
  const Expression& objectExpression = *expression.object;
  // Orvane.NAME: a constant through the class's name.
  if (objectExpression.kind == ExpressionKind::Name && variableAt(objectExpression.slot) == nullptr) {
    if (const host::RegisteredClass* definition = findClass(objectExpression.text)) {
      if (const host::RegisteredConstant* constant = constantOf(expression, *definition)) {
        if (expression.hasParentheses) fail(expression, constant->declaration.name + " is a constant, not a method");
        return Value::ofInteger(constant->declaration.value);
      }
      if (methodOf(expression, *definition) != nullptr || propertyOf(expression, *definition) != nullptr)
        fail(expression, expression.text + " needs an instance: Dim g As New " + definition->name + ", then g." + expression.text);
      fail(expression, definition->name + " has no constant '" + expression.text + "'");
    }
  }
  Value object;
  Instance* lent = lentInstance(objectExpression);
  if (lent == nullptr) {
    object = evaluate(objectExpression);
    if (object.type == ValueType::MemoryBlock) return memoryBlockMember(expression, *object.block);
    if (object.type == ValueType::Nil) fail(objectExpression, "the object is Nil: it was never given a value with New");
    if (object.type != ValueType::Object)
      fail(expression, describeType(object.type) + " has no member '" + expression.text + "'");
    lent = object.object.get();
  }
  Instance& instance = *lent;
  const host::RegisteredClass& definition = instance.definition();
  if (const host::RegisteredMethod* method = methodOf(expression, definition))
    return callMethod(expression, instance, *method, asStatement);
  if (const host::RegisteredProperty* property = propertyOf(expression, definition)) {
    if (expression.hasParentheses) fail(expression, property->name + " is a property and takes no arguments");
    return readProperty(expression, instance, *property);
  }
  if (const host::RegisteredConstant* constant = constantOf(expression, definition)) {
    if (expression.hasParentheses) fail(expression, constant->declaration.name + " is a constant, not a method");
    return Value::ofInteger(constant->declaration.value);
  }
  fail(expression, definition.name + " has no method, property or constant '" + expression.text + "'");
}

Value Interpreter::readProperty(const Expression& at, Instance& instance, const host::RegisteredProperty& property) {
  if (property.getter == nullptr) fail(at, property.name + " cannot be read");
  const abi::Word word = host::callHandler(property.getter, instance.address(), {});
  if (property.type == host::ValueType::String)
    return Value::ofString(StringRef::adopt(reinterpret_cast<abi::HostString>(word)));
  return Value::ofInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)));
}

std::optional<std::int32_t> Interpreter::readIntegerProperty(Instance& instance, std::string_view name) {
  const host::RegisteredProperty* property = instance.definition().findProperty(name);
  if (property == nullptr || property->type != host::ValueType::Integer || property->getter == nullptr) return std::nullopt;
  const abi::Word word = host::callHandler(property->getter, instance.address(), {});
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}

Value Interpreter::callMethod(const Expression& call, Instance& instance, const host::RegisteredMethod& method,
                              bool asStatement) {
  const host::MethodDeclaration& declaration = method.declaration;
  const std::size_t wanted = declaration.parameters.size();
  if (call.arguments.size() != wanted)
    fail(call, declaration.name + " takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") + ", not " +
                   std::to_string(call.arguments.size()) + ": " + method.declarationText);
  if (!asStatement && !declaration.returnsInteger)
    fail(call, declaration.name + " returns nothing, so it cannot be used as a value; call it as a statement");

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
  std::array<Variable*, host::kMaxHandlerArguments> byRefVariables;
  for (std::size_t i = 0; i < wanted; ++i) {
    byRefVariables[i] = nullptr;
    const host::Parameter& parameter = declaration.parameters[i];
    const Expression& argument = *call.arguments[i];
    auto which = [&] { return "argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + declaration.name; };
    const ValueType type = scriptType(parameter.type);
    if (parameter.byRef) {
      Variable* variable = argument.kind == ExpressionKind::Name ? variableAt(argument.slot) : nullptr;
      if (variable == nullptr) {
        if (argument.kind == ExpressionKind::Name && !isBuiltin(argument.text) && !isWordText(argument.text, "nil"))
          fail(argument, "unknown name '" + argument.text + "': " + which() + " is BYREF and needs a declared " +
                             typeWord(parameter.type) + " variable");
        fail(argument, which() + " is BYREF: give " + describeType(type) + " variable, not a value");
      }
      if (variable->type != type || (type != ValueType::Integer && type != ValueType::String))
        fail(argument, which() + " is BYREF " + typeWord(parameter.type) + ", but " + variable->name + " holds " +
                           describeType(variable->type, variable->objectClass ? variable->objectClass->name : ""));
      byRefVariables[i] = variable;
      words[i] = type == ValueType::Integer ? reinterpret_cast<abi::Word>(&variable->integer)
                                            : reinterpret_cast<abi::Word>(variable->string.slot());
      if (record) record->argumentTexts.push_back(variable->name);
      continue;
    }
    if (std::int32_t integer = 0; type == ValueType::Integer && tryInteger(argument, &integer)) {
      words[i] = static_cast<abi::Word>(static_cast<std::intptr_t>(integer));
      if (record) record->argumentTexts.push_back(decimalText(integer));
      continue;
    }
    Value value = evaluate(argument);
    const bool nilBlock = type == ValueType::MemoryBlock && value.type == ValueType::Nil;
    if (value.type != type && !nilBlock)
      fail(argument, which() + " must be " + describeType(type) + ", not " +
                         describeType(value.type, value.type == ValueType::Object ? value.object->definition().name : ""));
    switch (value.type) {
      case ValueType::Integer: words[i] = static_cast<abi::Word>(static_cast<std::intptr_t>(value.integer)); break;
      case ValueType::String: words[i] = reinterpret_cast<abi::Word>(value.string.get()); break;
      case ValueType::MemoryBlock: words[i] = reinterpret_cast<abi::Word>(value.block->get()); break;
      default: words[i] = 0; break;
    }
    if (record) record->argumentTexts.push_back(argumentText(value));
    if (value.type == ValueType::String || value.type == ValueType::MemoryBlock) held.hold(std::move(value));
  }

  const std::span<const abi::Word> passed(words.data(), wanted);
  if (record) showArgumentsAsTheDriverSees(method, passed, record->argumentTexts);
  GuardedCall guarded{call.position, &instance, &method, passed, std::nullopt};
  if (guard_ != nullptr) guard_->beforeCall(guarded);
  const abi::Word result = host::callHandler(method.handler, instance.address(), passed);

  const std::optional<std::int32_t> returned =
      declaration.returnsInteger ? std::optional(static_cast<std::int32_t>(static_cast<std::uint32_t>(result)))
                                 : std::nullopt;
  if (guard_ != nullptr) {
    guarded.result = returned;
    guard_->afterCall(guarded);
  }
  held.release();
  if (record) {
    record->result = returned;
    for (std::size_t i = 0; i < wanted; ++i) {
      Variable* variable = byRefVariables[i];
      if (variable == nullptr) continue;
      CallRecord::Output output;
      output.parameter = declaration.parameters[i].name;
      output.variable = variable->name;
      output.isString = variable->type == ValueType::String;
      output.integer = variable->integer;
      if (output.isString) output.bytes = std::string(variable->string.bytes());
      record->outputs.push_back(std::move(output));
    }
    observer_->afterCall(*record);
  }
  return returned ? Value::ofInteger(*returned) : Value();
}

}  // namespace orvane::script
