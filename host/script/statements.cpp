// Running statements: declarations, assignments, calls, Print and the control flow.
#include "host/script/interpreter_parts.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// Larger arrays are refused rather than risking the host's memory.
constexpr std::int32_t kLargestArray = 16 * 1024 * 1024;

// Runs a parsed script by walking its statement tree. runBlock opens a scope and hands each
// statement to runStatement, which polls for an interrupt, counts the step and passes it to the
// handler for its kind. A handler answers with a Flow: Normal goes on to the next statement,
// anything else ends the block and travels up until a loop or a caller takes it. The loops share
// runLoopBody to sort out which Flow is theirs, and loopDepth_ to tell a bare Exit whether a loop
// surrounds it. Errors leave through fail, at the statement or expression that caused them.
std::shared_ptr<ArrayValue> newArray(const TypeSpec& arrayType, std::int32_t upperBound) {
  auto array = std::make_shared<ArrayValue>();
  // The class goes along with the element type, so that an array of objects still knows which
  // class its elements have.
  array->element = TypeSpec{arrayType.element, ValueType::Integer, arrayType.objectClass};
  // The upper bound is the last index, not the count: 4 makes five elements and -1 makes none. The
  // caller has kept the bound between -1 and kLargestArray, so adding 1 cannot overflow.
  array->items.resize(static_cast<std::size_t>(upperBound + 1), defaultValue(array->element));
  return array;
}

}  // namespace

// With newScope the block's variables live in a Frame that ends with this call, also when a
// statement throws. The first Flow other than Normal stops the block and is handed up unchanged.
Interpreter::Flow Interpreter::runBlock(const Block& block, bool newScope) {
  std::optional<Frame> frame;
  if (newScope) frame.emplace(*this, block.variables);
  Flow flow = Flow::Normal;
  for (const StatementPtr& statement : block) {
    checkStack(*statement);
    flow = runStatement(*statement);
    if (flow != Flow::Normal) break;
  }
  return flow;
}

// A limit of 0 means no limit, and then nothing is counted. Otherwise a limit of 3 lets three
// steps through and fails on the fourth. The loops call this for every round as well, so a loop
// with an empty body still uses up its steps.
void Interpreter::countStep(const Statement& at) {
  if (limits_.steps != 0 && ++steps_ > limits_.steps)
    fail(at, "the script ran more than " + std::to_string(limits_.steps) + " statements and loop rounds");
}

// Hands the value through unless it is a String over the limit, counted in bytes and not in
// characters. A String of exactly the limit passes, and a limit of 0 turns the check off.
Value Interpreter::withinLimits(const Expression& at, Value value) const {
  if (limits_.stringBytes != 0 && value.type == ValueType::String && value.string.bytes().size() > limits_.stringBytes)
    fail(at, "a String longer than " + std::to_string(limits_.stringBytes) + " bytes");
  return value;
}

// Memory that runs out becomes a script error here. As blocks nest, the innermost statement
// running catches it first, so the error points there and not at the loop or If around it.
Interpreter::Flow Interpreter::runStatement(const Statement& statement) {
  pollInterrupt(statement);
  countStep(statement);
  try {
    return runStatementKind(statement);
  } catch (const std::bad_alloc&) { fail(statement, "out of memory: the host could not hold the value"); }
}

// The relaxed load keeps the usual case cheap, as this runs for every statement and round. The
// exchange then takes the request back, so one request stops one run and does not linger for the
// next.
void Interpreter::pollInterrupt(const Statement& at) {
  if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed) && interrupt_->exchange(false))
    fail(at, kInterruptedReason);
}

Interpreter::Flow Interpreter::runStatementKind(const Statement& statement) {
  switch (statement.kind) {
    case StatementKind::Dim: runDim(statement); return Flow::Normal;
    case StatementKind::Redim: runRedim(statement); return Flow::Normal;
    case StatementKind::Assign: runAssign(statement); return Flow::Normal;
    case StatementKind::Call: runCallStatement(statement); return Flow::Normal;
    case StatementKind::Print: runPrint(statement); return Flow::Normal;
    case StatementKind::If: return runIf(statement);
    case StatementKind::For: return runFor(statement);
    case StatementKind::ForEach: return runForEach(statement);
    case StatementKind::While: return runWhile(statement);
    case StatementKind::Do: return runDo(statement);
    case StatementKind::Select: return runSelect(statement);
    case StatementKind::Return: return runReturn(statement);
    case StatementKind::Exit:
      if (statement.exitKind == "for") return Flow::ExitFor;
      if (statement.exitKind == "while") return Flow::ExitWhile;
      if (statement.exitKind == "do") return Flow::ExitDo;
      // Any other word after Exit leaves the routine; only the three loop words are told apart.
      if (!statement.exitKind.empty()) return Flow::ExitRoutine;
      // A bare Exit leaves the nearest loop; outside loops it leaves the routine, and outside
      // routines the script.
      if (loopDepth_ > 0) return Flow::ExitLoop;
      return inRoutine_ ? Flow::ExitRoutine : Flow::ExitScript;
    case StatementKind::Continue:
      if (statement.exitKind == "for") return Flow::ContinueFor;
      if (statement.exitKind == "while") return Flow::ContinueWhile;
      if (statement.exitKind == "do") return Flow::ContinueDo;
      // A bare Continue belongs to whichever loop sees it first, since runLoopBody accepts
      // ContinueLoop for every kind of loop.
      return Flow::ContinueLoop;
  }
  return Flow::Normal;
}

// Runs one round and tells whether the loop goes on. `result` is written only for a Flow meant for
// something further out. With Exit For inside a While inside a For, the While gets ExitFor, which
// is not its own exit, so it stops and returns ExitFor; the For then takes that as its own exit
// and leaves `result` Normal.
bool Interpreter::runLoopBody(const Statement& statement, Flow exit, Flow next, Flow* result) {
  // Each round has a fresh scope, so variables declared in the body do not carry over from the
  // round before.
  const Flow flow = runBlock(statement.body, true);
  if (flow == Flow::Normal || flow == next || flow == Flow::ContinueLoop) return true;
  if (flow != exit && flow != Flow::ExitLoop) *result = flow;
  return false;
}

void Interpreter::runDim(const Statement& statement) {
  const TypeSpec& declared = statement.declared;
  // The value is computed before the names exist, as in "Dim x As Integer = x + 1" it must not see x.
  std::optional<Value> initial;
  if (statement.value) initial = evaluate(*statement.value);
  // An array declared without a size keeps this bound and starts empty.
  std::int32_t upperBound = -1;
  if (statement.arraySize) {
    upperBound = integerOf(*statement.arraySize, "the size of an array");
    // The largest index allowed is 16777215, one below kLargestArray; -1 is allowed and gives an
    // empty array.
    if (upperBound < -1 || upperBound >= kLargestArray)
      fail(*statement.arraySize, "an array up to index " + decimalText(upperBound) + " cannot be made");
  }

  // The value and the size were worked out once, above, and serve every name; each name gets an
  // array of its own when a size or an empty array is declared.
  for (std::size_t i = 0; i < statement.names.size(); ++i) {
    const std::string& name = statement.names[i];
    Variable* slot = variableAt(statement.nameSlots[i]);
    if (slot == nullptr) throw ScriptError(statement.namePositions[i], "'" + name + "' is already declared");
    // The variable is built aside and moved into its slot only after store has accepted the value,
    // so a value that does not fit leaves the slot as it was.
    Variable variable;
    variable.name = name;
    variable.isConst = statement.isConst;
    variable.declaredType = declared;
    if (statement.isConst && statement.typeName.empty() && initial) {
      // Const k = 1.5: the constant takes the value's type.
      variable.declaredType.type = initial->type == ValueType::Nil ? ValueType::Integer : initial->type;
    }
    // This has to follow the choice of type above, because the default depends on it.
    variable.value = defaultValue(variable.declaredType);
    if (declared.type == ValueType::Array && statement.isArray) variable.value.array = newArray(declared, upperBound);
    // A variable that has an array is marked as one, which is what Redim, indexing and For Each
    // look at.
    if (variable.value.array) variable.value.type = ValueType::Array;
    if (initial) store(variable, *initial, *statement.value);
    *slot = std::move(variable);
    // Top-level variables are also kept by lower-cased name, so X and x are the same variable when
    // one is declared again.
    if (statement.nameSlots[i].kind == VariableSlot::Kind::TopLevel) {
      // Declared again at the prompt: the earlier variable lets go of its value.
      Variable*& declared = topLevel_[lowerCase(name)];
      // When the same Dim runs again the slot is the one already recorded; clearing it then would
      // wipe the value just stored.
      if (declared != nullptr && declared != slot) *declared = Variable();
      declared = slot;
    }
  }
}

// Resizes the array in place: elements up to the new bound stay, those past it are dropped and
// added ones get the default. Going from 9 to 3 keeps elements 0 to 3. Whoever shares the same
// ArrayValue, such as a For Each running over it, sees the new size.
void Interpreter::runRedim(const Statement& statement) {
  Variable& variable = variableFor(*statement.target);
  if (variable.value.type != ValueType::Array) fail(*statement.target, variable.name + " is not an array");
  std::int32_t upperBound = -1;
  if (statement.arraySize) upperBound = integerOf(*statement.arraySize, "the size of an array");
  // Without a size the bound is -1, which passes, so arraySize is present whenever this fails.
  if (upperBound < -1 || upperBound >= kLargestArray)
    fail(*statement.arraySize, "an array up to index " + decimalText(upperBound) + " cannot be made");
  ArrayValue& array = *variable.value.array;
  array.items.resize(static_cast<std::size_t>(upperBound + 1), defaultValue(array.element));
}

// Tells three targets apart: a plain name, an indexed name, which is parsed as a call, and a
// member. Numbers given to a plain name are tried on short paths that skip building a Value;
// whatever those do not take goes through evaluate and store.
void Interpreter::runAssign(const Statement& statement) {
  const Expression& target = *statement.target;
  if (target.kind == ExpressionKind::Name) {
    Variable& variable = variableFor(target);
    // The variable's own integer is the output, so on success nothing is left to store.
    if (variable.declaredType.type == ValueType::Integer && tryInteger(*statement.value, &variable.value.integer))
      return;
    // Only a Double is written directly. A Single goes through store below, which brings the value
    // to the variable's type.
    if (variable.declaredType.type == ValueType::Double) {
      if (Number number; tryNumber(*statement.value, &number)) {
        variable.value.real = number.asDouble();
        return;
      }
    }
    // Once tryNumberCall succeeds the value has been worked out, so every path in here must end in
    // the return. Falling through to evaluate would work the expression out a second time.
    if (Number number; tryNumberCall(*statement.value, &number)) {
      if (variable.declaredType.type == ValueType::Integer && number.isInteger) variable.value.integer = number.integer;
      else if (variable.declaredType.type == ValueType::Double) variable.value.real = number.asDouble();
      else
        store(variable, number.isInteger ? Value::ofInteger(number.integer) : Value::ofDouble(number.real),
              *statement.value);
      return;
    }
    store(variable, evaluate(*statement.value), *statement.value);
    return;
  }
  if (target.kind == ExpressionKind::Call) {
    Variable* variable = variableAt(target.slot);
    if (variable == nullptr || variable->value.type != ValueType::Array)
      fail(target, "only a variable, an array's element or a member can be assigned");
    // The value comes before the element is looked up. Its expression may call a routine that does
    // a Redim of this very array, and a reference taken earlier would then point into storage that
    // is gone.
    Value value = evaluate(*statement.value);
    ArrayValue& array = *variable->value.array;
    Value& element = arrayElement(target, array);
    element = converted(array.element, std::move(value), *statement.value, {"an element of ", variable->name});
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
      // Checked before the value is evaluated, so a read-only property fails without the
      // right-hand side having run.
      if (property->setter == nullptr) fail(target, property->name + " is read-only");
      Value value = evaluate(*statement.value);
      // The types must match exactly, with no conversion as for variables: 1.5 is refused for an
      // Integer property. The word built below depends on this.
      if (value.type != scriptType(property->type))
        fail(*statement.value, property->name + " takes " + describeType(scriptType(property->type)) + ", not " +
                                   describeType(value.type));
      // The Integer is widened through a signed type so that its sign is kept: -1 stays -1 in a
      // wider word. A String is passed as its raw pointer, and the local `value` goes on holding
      // it until the handler has returned.
      const abi::Word word = value.type == ValueType::Integer
                                 ? static_cast<abi::Word>(static_cast<std::intptr_t>(value.integer))
                                 : reinterpret_cast<abi::Word>(value.string.get());
      const abi::Word arguments[] = {word};
      host::callHandler(property->setter, object.object->address(), arguments);
      return;
    }
    // The name is no property, so the remaining lookups only choose the most telling reason.
    if (constantOf(target, definition) != nullptr) fail(target, target.text + " is a constant");
    if (methodOf(target, definition) != nullptr) fail(target, target.text + " is a method and cannot be assigned");
    fail(target, definition.name + " has no property '" + target.text + "'");
  }
  if (object.type == ValueType::Nil) fail(*target.object, "the object is Nil");
  fail(target, describeType(object.type) + " has no member '" + target.text + "' to assign");
}

// Tries what can stand alone on a line, in this order: a routine, a method of an object, a member
// of an array. Whatever is left is evaluated as a value, which the prompt shows and a script
// refuses.
void Interpreter::runCallStatement(const Statement& statement) {
  const Expression& call = *statement.value;
  if ((call.kind == ExpressionKind::Call || call.kind == ExpressionKind::Name) && call.routine != nullptr) {
    callRoutine(call, *call.routine);
    return;
  }
  // True for a class's name with a member after it, where no variable of that name hides the
  // class. There is no instance to call then, so it goes straight to evaluate.
  const bool constantOfClass = call.kind == ExpressionKind::Member && call.object->kind == ExpressionKind::Name &&
                               variableAt(call.object->slot) == nullptr && findClass(call.object->text) != nullptr;
  if (call.kind == ExpressionKind::Member && !constantOfClass) {
    // With an instance from lentInstance the object's expression is not evaluated here. Otherwise
    // `object` holds the result until the whole if chain ends, which covers the call made on it.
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
    } else if (object.type == ValueType::Array) {
      arrayMember(call, *object.array);
      return;
    }
  }
  // Anything else on a line of its own is a value.
  Value value = evaluate(call);
  // Only the prompt gets past this line.
  if (!interactive_) fail(call, "this is a value, not a statement: use it in an assignment or Print it");
  switch (value.type) {
    case ValueType::Integer: out_ << decimalText(value.integer) << "\n"; break;
    case ValueType::Double: out_ << doubleText(value.real) << "\n"; break;
    case ValueType::Boolean: out_ << (value.integer != 0 ? "True" : "False") << "\n"; break;
    case ValueType::String: out_ << value.string.bytes() << "\n"; break;
    default: out_ << argumentText(value) << "\n"; break;
  }
  // Flushed so that the answer shows before the prompt waits for more input.
  out_.flush();
}

// Joins the values with nothing between them, so 1 and "a" print as 1a, and no values at all print
// an empty line. The line is written only when complete: if a later value fails, nothing of it
// appears.
void Interpreter::runPrint(const Statement& statement) {
  std::string line;
  for (const ExpressionPtr& expression : statement.values) {
    Value value = evaluate(*expression);
    switch (value.type) {
      case ValueType::Integer: line += decimalText(value.integer); break;
      case ValueType::Double: line += doubleText(value.real); break;
      case ValueType::Boolean: line += value.integer != 0 ? "True" : "False"; break;
      case ValueType::String: line += value.string.bytes(); break;
      default: fail(*expression, "Print shows numbers, Booleans and Strings, not " + describeType(value.type));
    }
  }
  out_ << line << "\n";
  out_.flush();
}

// Conditions are tried in order and those after the first that holds are not evaluated.
Interpreter::Flow Interpreter::runIf(const Statement& statement) {
  for (const ConditionalBlock& branch : statement.branches)
    if (condition(*branch.condition)) return runBlock(branch.body, true);
  if (statement.hasElse) return runBlock(statement.elseBody, true);
  return Flow::Normal;
}

// Finds or sets up the counter, then picks the loop by the counter's type: whole arithmetic for an
// Integer, floating point for a Double or Single. The slot is looked up after the Frame is made,
// because a counter the loop declares lives in that Frame.
Interpreter::Flow Interpreter::runFor(const Statement& statement) {
  Frame frame(*this, statement.loopFrame);  // the loop's own counter, if it declares one
  Variable* counter = variableAt(statement.loopSlot);
  if (statement.declaresLoopVariable) {
    counter->name = statement.loopVariable;
    counter->declaredType = statement.declared;
    counter->value = defaultValue(counter->declaredType);
  } else {
    if (counter == nullptr)
      fail(statement, "unknown name '" + statement.loopVariable + "': Dim it first, or write For " +
                          statement.loopVariable + " As Integer = ...");
    const ValueType type = counter->declaredType.type;
    if (type != ValueType::Integer && type != ValueType::Double && type != ValueType::Single)
      fail(statement, forCounterReason(counter->name));
  }
  if (counter->declaredType.type == ValueType::Integer) return runIntegerFor(statement, *counter);
  return runRealFor(statement, *counter);
}

// Counts in 64 bits, so that a step past the Integer range can be seen instead of wrapping. Start
// and Step are worked out once, in that order.
Interpreter::Flow Interpreter::runIntegerFor(const Statement& statement, Variable& counter) {
  const std::int32_t start = integerOf(*statement.value, "the start of a For loop");
  std::int64_t step = statement.countsDown ? -1 : 1;
  if (statement.step) {
    std::int32_t whole = 0;
    if (!tryInteger(*statement.step, &whole)) {
      const Value value = evaluate(*statement.step);
      if (value.type == ValueType::Double) {
        // A Double will do as long as it is whole: 2.0 becomes 2, while 2.5 fails.
        if (value.real != std::trunc(value.real)) fail(*statement.step, forStepReason(counter.name));
        whole = integerFromDouble(value.real, *statement.step);
      } else if (value.type == ValueType::Integer) {
        whole = value.integer;
      } else {
        fail(*statement.step, "the Step of a For loop must be a number, not " + describeType(value.type));
      }
    }
    step = whole;
    // DownTo counts down by the Step's size.
    if (statement.countsDown) step = -std::abs(step);
  }
  // Without a written Step it is 1 or -1, so a 0 can come only from statement.step, which is
  // therefore present.
  if (step == 0) fail(*statement.step, "a Step of 0 would never end the loop");

  Flow result = Flow::Normal;
  loopDepth_++;
  std::int64_t current = start;
  for (;;) {
    // As in the host's language the counter ends one step past the end,
    // and the end is worked out again before every pass.
    counter.value.integer = static_cast<std::int32_t>(current);
    const std::int32_t limit = integerOf(*statement.limit, "the end of a For loop");
    // For 1 To 3 the body runs with 1, 2 and 3, and 4 fails the test. A start already past the end
    // runs no round and leaves the counter at the start.
    if (step > 0 ? current > limit : current < limit) break;
    pollInterrupt(statement);
    countStep(statement);
    if (!runLoopBody(statement, Flow::ExitFor, Flow::ContinueFor, &result)) break;
    // Read back from the counter, so an assignment to it in the body moves the loop.
    current = static_cast<std::int64_t>(counter.value.integer) + step;
    // At 2147483647 with Step 1 the next value would be 2147483648; the loop ends here and the
    // counter keeps 2147483647.
    if (current > std::numeric_limits<std::int32_t>::max() || current < std::numeric_limits<std::int32_t>::min()) break;
  }
  loopDepth_--;
  return result;
}

// Adds the Step to the counter each round, so rounding builds up: a Double going from 0 to 1 by
// 0.1 has its eleventh round at 0.9999999999999999, not at 1.
Interpreter::Flow Interpreter::runRealFor(const Statement& statement, Variable& counter) {
  const auto number = [&](const Expression& expression, const char* what) {
    Number value;
    if (tryNumber(expression, &value)) return value.asDouble();
    const Value evaluated = evaluate(expression);
    if (evaluated.type == ValueType::Integer) return static_cast<double>(evaluated.integer);
    if (evaluated.type != ValueType::Double)
      fail(expression, std::string(what) + " must be a number, not " + describeType(evaluated.type));
    return evaluated.real;
  };
  const double start = number(*statement.value, "the start of a For loop");
  double step = statement.countsDown ? -1 : 1;
  if (statement.step) {
    step = number(*statement.step, "the Step of a For loop");
    if (statement.countsDown) step = -std::fabs(step);
  }
  // A NaN Step is refused together with 0, as it would turn the counter into NaN. The default of 1
  // or -1 is neither, so statement.step is present here.
  if (step == 0 || std::isnan(step))
    fail(*statement.step, "a Step of " + doubleText(step) + " would never end the loop");

  Flow result = Flow::Normal;
  loopDepth_++;
  store(counter, Value::ofDouble(start), *statement.value);
  for (;;) {
    const double limit = number(*statement.limit, "the end of a For loop");
    // Taken from the counter and not from a local, so it is the value as store left it in the
    // counter's type.
    const double current = counter.value.real;
    // Written as the negation of "go on", so that a NaN in the counter or the limit, which makes
    // either comparison false, ends the loop.
    if (!(step > 0 ? current <= limit : current >= limit)) break;
    pollInterrupt(statement);
    countStep(statement);
    if (!runLoopBody(statement, Flow::ExitFor, Flow::ContinueFor, &result)) break;
    // At 1e16 a Step of 1 is lost in a Double: the sum is 1e16 again.
    const double next = counter.value.real + step;
    // A Step too small to move the counter would never end the loop.
    if (next == counter.value.real)
      fail(statement, "a Step of " + doubleText(step) + " no longer moves " + counter.name);
    store(counter, Value::ofDouble(next), *statement.value);
  }
  loopDepth_--;
  return result;
}

// Goes by index and reads the size anew each round, so a body that does a Redim of the array
// changes how many rounds follow. The source is evaluated before the loop's Frame exists.
Interpreter::Flow Interpreter::runForEach(const Statement& statement) {
  Value source = evaluate(*statement.value);
  if (source.type != ValueType::Array)
    fail(*statement.value, "For Each goes through an array, not " + describeType(source.type));
  const std::shared_ptr<ArrayValue> array = source.array;  // kept while the loop runs
  Frame frame(*this, statement.loopFrame);
  Variable* item = variableAt(statement.loopSlot);
  if (statement.declaresLoopVariable) {
    item->name = statement.loopVariable;
    item->declaredType = statement.declared;
    item->value = defaultValue(item->declaredType);
  } else if (item == nullptr) {
    fail(statement, "unknown name '" + statement.loopVariable + "': Dim it first, or write For Each " +
                        statement.loopVariable + " As Type In ...");
  }
  Flow result = Flow::Normal;
  loopDepth_++;
  for (std::size_t i = 0; i < array->items.size(); ++i) {
    pollInterrupt(statement);
    countStep(statement);
    // The element is stored into the loop variable, converted to its type if need be; assigning
    // another value to that variable does not replace the element.
    store(*item, array->items[i], *statement.value);
    if (!runLoopBody(statement, Flow::ExitFor, Flow::ContinueFor, &result)) break;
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
    if (!runLoopBody(statement, Flow::ExitWhile, Flow::ContinueWhile, &result)) break;
  }
  loopDepth_--;
  return result;
}

Interpreter::Flow Interpreter::runDo(const Statement& statement) {
  loopDepth_++;
  Flow result = Flow::Normal;
  for (;;) {
    // Until stops on True and While stops on False, so comparing with the flag serves both: for
    // Until, True equals the flag and the loop ends.
    if (statement.value && condition(*statement.value) == statement.topUntil) break;
    pollInterrupt(statement);
    countStep(statement);
    if (!runLoopBody(statement, Flow::ExitDo, Flow::ContinueDo, &result)) break;
    // A Continue gets here too, since runLoopBody answers true for it, so the bottom test is not
    // skipped.
    if (statement.limit && condition(*statement.limit) == statement.bottomUntil) break;
  }
  loopDepth_--;
  return result;
}

// The subject is evaluated once. Case expressions are evaluated in order only until one matches,
// and just that branch runs.
Interpreter::Flow Interpreter::runSelect(const Statement& statement) {
  const Value subject = evaluate(*statement.value);
  auto compare = [&](Operator op, const Expression& expression) {
    const Value value = evaluate(expression);
    int order = 0;
    if (!orderOf(subject, value, &order))
      fail(expression, "Case cannot compare " + describeType(subject.type) + " with " + describeType(value.type));
    return truth(op, order);
  };
  for (const CaseBlock& branch : statement.cases) {
    for (const CaseTest& test : branch.tests) {
      bool matches = false;
      switch (test.kind) {
        case CaseTest::Kind::Value: matches = compare(Operator::Equal, *test.first); break;
        case CaseTest::Kind::Is: matches = compare(test.op, *test.first); break;
        case CaseTest::Kind::Range:
          // Both ends belong to the range: 3 matches 1 To 3. The upper end is not evaluated when
          // the lower one already fails, and 5 To 1 matches nothing.
          matches = compare(Operator::GreaterOrEqual, *test.first) && compare(Operator::LessOrEqual, *test.second);
          break;
      }
      if (matches) return runBlock(branch.body, true);
    }
  }
  if (statement.hasElse) return runBlock(statement.elseBody, true);
  return Flow::Normal;
}

Interpreter::Flow Interpreter::runReturn(const Statement& statement) {
  // returnValue_ holds no reference here: each call takes what it holds.
  if (Number number; statement.value && tryNumber(*statement.value, &number)) {
    // Both number fields are copied; the type says which of them counts.
    returnValue_.type = number.isInteger ? ValueType::Integer : ValueType::Double;
    returnValue_.integer = number.integer;
    returnValue_.real = number.real;
    return Flow::ExitRoutine;
  }
  // A Return without a value leaves returnValue_ untouched.
  if (statement.value) returnValue_ = evaluate(*statement.value);
  return Flow::ExitRoutine;
}

}  // namespace orvane::script
