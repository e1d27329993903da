// The types of a program's expressions, found before it runs, and what does
// not fit them: a value given to a variable, an element, a parameter or a
// Function's result that cannot be made its type; an operator given types it
// does not take; a condition that is no Boolean; a member a type does not
// have; a class method given arguments that do not fit its declaration.
// Integers, Singles and Doubles convert into each other; Strings, Booleans
// and numbers do not, but for an Integer given to a Boolean or used as a
// condition. Where a type is not known before the program runs, the run
// checks it. The reasons are those the run would give.
#include <map>

#include "host/script/builtins.h"
#include "host/script/interpreter_parts.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// A type known before the program runs, or nothing.
using StaticType = std::optional<TypeSpec>;

// Walks the program's statements before anything runs and works out each expression's type from
// its parts upwards. TypeChecker follows the same kinds of statement as the run; its typeOf
// returns a type, or nothing where none is known or no value is given, and a check that gets
// nothing stays silent. The helpers fits and combined hold the conversion and operator rules, and
// fail reports what breaks them, one guarded statement at a time. The walk reads slots, variable
// types and routines already attached to the tree, so names must have been resolved first.
TypeSpec plain(ValueType type, const host::RegisteredClass* objectClass = nullptr) {
  // The element type means something only for arrays; elsewhere Integer merely fills the field.
  return TypeSpec{type, ValueType::Integer, objectClass};
}

// Single is left out on purpose: it is a type of holder, and valueOf turns what it gives into a
// Double. Pass this the type of a value, not of a holder.
bool isNumber(const TypeSpec& type) { return type.type == ValueType::Integer || type.type == ValueType::Double; }

// Nil counts as one of these, which is what lets any of them be compared with it.
bool isReference(const TypeSpec& type) {
  return type.type == ValueType::MemoryBlock || type.type == ValueType::Object || type.type == ValueType::Nil ||
         type.type == ValueType::Array;
}

// The value a holder of the type gives: a Single holds a Double.
TypeSpec valueOf(const TypeSpec& holder) {
  return holder.type == ValueType::Single ? plain(ValueType::Double) : holder;
}

// What holds an element of an array of the type.
TypeSpec elementHolder(const TypeSpec& array) { return plain(array.element, array.objectClass); }

// Whether a holder of the type takes the value, converted as the run converts it.
bool fits(const TypeSpec& holder, const TypeSpec& value) {
  // The rule runs one way only: a Boolean holder takes an Integer, but an Integer holder does not
  // take a Boolean. The first type is the holder's and the second the value's, so swapping the
  // arguments changes the answer.
  switch (holder.type) {
    // These three share one answer: any number fits, whatever its size or fraction, as only the
    // type is known here.
    case ValueType::Integer:
    case ValueType::Double:
    case ValueType::Single: return isNumber(value);
    case ValueType::Boolean: return value.type == ValueType::Boolean || value.type == ValueType::Integer;
    case ValueType::String: return value.type == ValueType::String;
    case ValueType::MemoryBlock: return value.type == ValueType::MemoryBlock || value.type == ValueType::Nil;
    case ValueType::Object:
      // Classes are compared by the address of their definition. Nil fits any object, whatever its
      // class.
      return value.type == ValueType::Nil ||
             (value.type == ValueType::Object && value.objectClass == holder.objectClass);
    // Arrays must agree exactly: an Integer array does not fit a Double array, even though a
    // single Integer would fit a Double. Nil does not fit an array.
    case ValueType::Array:
      return value.type == ValueType::Array && value.element == holder.element &&
             value.objectClass == holder.objectClass;
    // Nil is the type of a value only; nothing is held as Nil.
    case ValueType::Nil: return false;
  }
  return false;
}

bool isBitOperator(Operator op) { return op == Operator::And || op == Operator::Or || op == Operator::Xor; }

// The type of `left op right` as the run works it out; nothing when the
// operator does not take the two.
StaticType combined(Operator op, const TypeSpec& left, const TypeSpec& right) {
  const auto both = [&](ValueType type) { return left.type == type && right.type == type; };
  if (isComparison(op)) {
    // A Boolean does not compare with a number, so True = 1 ends in nothing here and the caller
    // reports it.
    if ((isNumber(left) && isNumber(right)) || both(ValueType::String) || both(ValueType::Boolean))
      return plain(ValueType::Boolean);
    // Objects, MemoryBlocks and arrays compare by identity, and with Nil.
    if ((op == Operator::Equal || op == Operator::NotEqual) && isReference(left) && isReference(right))
      return plain(ValueType::Boolean);
    // A comparison must not go on to the arithmetic rules below, where two numbers or two Strings
    // would get another type.
    return std::nullopt;
  }
  if (isNumber(left) && isNumber(right)) {
    // Two Integers stay an Integer except under / and ^, so 6 / 2 is a Double even though it comes
    // out whole.
    if (both(ValueType::Integer) && op != Operator::Divide && op != Operator::Power) return plain(ValueType::Integer);
    // \ and the bit operators work on whole numbers: a Double is cut first.
    if (op == Operator::IntegerDivide || isBitOperator(op)) return plain(ValueType::Integer);
    // What is left has a Double on at least one side, or is / or ^ on two Integers.
    return plain(ValueType::Double);
  }
  if (isBitOperator(op)) {
    if (both(ValueType::Boolean)) return plain(ValueType::Boolean);
    // A Boolean with an Integer counts as -1 or 0.
    const bool mixed = (left.type == ValueType::Boolean && right.type == ValueType::Integer) ||
                       (left.type == ValueType::Integer && right.type == ValueType::Boolean);
    if (mixed) return plain(ValueType::Integer);
  }
  // Strings join with + only; with any other operator that is no comparison they do not combine.
  if (both(ValueType::String) && op == Operator::Add) return plain(ValueType::String);
  return std::nullopt;
}

// "X holds a Double, not a String"
std::string doesNotHold(std::string_view holder, const TypeSpec& type, const TypeSpec& value) {
  return std::string(holder) + " holds " + describeType(type) + ", not " + describeType(value);
}

}  // namespace

// Nested in Interpreter so that it can use the class and type lookups there. Methods that return a
// StaticType both find the type and check every part on the way, so they are also called just for
// the checking, with the result dropped. Code after a fail counts on it not returning.
class Interpreter::TypeChecker {
 public:
  // Both are kept as references and must outlive the checker.
  TypeChecker(const Interpreter& interpreter, ErrorsBeforeRun& errors) : interpreter_(interpreter), errors_(errors) {}

  // The top-level statements are checked with no routine set, then each routine's body with its
  // own, so that a Return is measured against the right result type.
  void program(const Program& program) {
    routine_ = nullptr;
    block(program.statements);
    for (const auto& routine : program.routines) {
      routine_ = routine.get();
      block(routine->body);
    }
    routine_ = nullptr;
  }

 private:
  void block(const Block& block) {
    // Each statement has a guard of its own, also in nested blocks, so an error in one is kept
    // apart from the checks of those around it.
    for (const StatementPtr& statement : block) errors_.guard([&] { this->statement(*statement); });
  }

  // The holder takes the value, or the script stops at the value.
  void expectFits(const TypeSpec& holder, const Expression& value, std::string_view holderName) {
    // typeOf runs whether or not its answer is used, so mistakes inside the value are found even
    // when its own type is unknown.
    if (const StaticType type = typeOf(value); type && !fits(holder, *type))
      fail(value, doesNotHold(holderName, holder, *type));
  }

  // A number the run makes an Integer: an index, a size, a bound.
  void expectInteger(const Expression& expression, std::string_view what) {
    // A Double passes as well, since isNumber accepts both; the run makes it whole.
    if (const StaticType type = typeOf(expression); type && !isNumber(*type))
      fail(expression, std::string(what) + " must be an Integer, not " + describeType(*type));
  }

  // A For's counter is a number; an Integer counter takes a whole Step only.
  void forLoop(const Statement& statement) {
    expectNumber(*statement.value, "the start of a For loop");
    expectNumber(*statement.limit, "the end of a For loop");
    if (statement.step) expectNumber(*statement.step, "the Step of a For loop");
    const TypeSpec* counter = statement.loopVariableType;
    // Without a known counter type only the three bounds above can be checked.
    if (counter == nullptr) return;
    if (counter->type != ValueType::Integer && counter->type != ValueType::Double && counter->type != ValueType::Single)
      fail(statement, forCounterReason(statement.loopVariable));
    // Only the type is known here, not the value, so any Step typed as a Double is refused for an
    // Integer counter, 2.0 as well as 2.5.
    if (const StaticType step = statement.step ? typeOf(*statement.step) : std::nullopt;
        counter->type == ValueType::Integer && step && step->type == ValueType::Double)
      fail(*statement.step, forStepReason(statement.loopVariable));
  }

  void expectNumber(const Expression& expression, std::string_view what) {
    if (const StaticType type = typeOf(expression); type && !isNumber(*type))
      fail(expression, std::string(what) + " must be a number, not " + describeType(*type));
  }

  void expectCondition(const Expression* expression) {
    // Null where a Do has no test at that end.
    if (expression == nullptr) return;
    // An Integer is a condition too, as when Boolean was another name for it.
    if (const StaticType type = typeOf(*expression);
        type && type->type != ValueType::Boolean && type->type != ValueType::Integer)
      fail(*expression, "a condition must be a Boolean, not " + describeType(*type));
  }

  // Has a case for each kind of statement and goes through its parts in the order they are
  // written, nested blocks included. Nothing is evaluated, so every branch is checked, also those
  // a run would not reach.
  void statement(const Statement& statement) {
    switch (statement.kind) {
      case StatementKind::Dim: dim(statement); break;
      case StatementKind::Redim:
        // A null type means it is not known yet, and the question is left to the run.
        if (const TypeSpec* type = statement.target->variableType; type != nullptr && type->type != ValueType::Array)
          fail(*statement.target, statement.target->text + " is not an array");
        if (statement.arraySize) expectInteger(*statement.arraySize, "the size of an array");
        break;
      case StatementKind::Assign: assign(*statement.target, *statement.value); break;
      // The flag lets through a method that gives no value and the array members, which only make
      // sense on a line of their own. The type that comes back is not needed.
      case StatementKind::Call: typeOf(*statement.value, true); break;
      case StatementKind::Print:
        for (const ExpressionPtr& value : statement.values)
          if (const StaticType type = typeOf(*value);
              type && !isNumber(*type) && type->type != ValueType::Boolean && type->type != ValueType::String)
            fail(*value, "Print shows numbers, Booleans and Strings, not " + describeType(*type));
        break;
      case StatementKind::If:
        for (const ConditionalBlock& branch : statement.branches) {
          expectCondition(branch.condition.get());
          block(branch.body);
        }
        block(statement.elseBody);
        break;
      case StatementKind::For:
        forLoop(statement);
        block(statement.body);
        break;
      case StatementKind::ForEach: forEach(statement); break;
      case StatementKind::While:
        expectCondition(statement.value.get());
        block(statement.body);
        break;
      case StatementKind::Do:
        expectCondition(statement.value.get());
        block(statement.body);
        // The test at the bottom comes after the body, as it is written.
        expectCondition(statement.limit.get());
        break;
      case StatementKind::Select: select(statement); break;
      case StatementKind::Return: returned(statement); break;
      case StatementKind::Exit:
      case StatementKind::Continue: break;
    }
  }

  // All names in one Dim share a declared type, so a single check of the value covers them and the
  // first name stands in the message. For a Const without a written type there is nothing to fit,
  // but constantType still checks the value's parts.
  void dim(const Statement& statement) {
    if (statement.arraySize) expectInteger(*statement.arraySize, "the size of an array");
    if (!statement.value) return;
    // Const k = 1.5: the constant takes the value's type.
    if (statement.isConst && statement.typeName.empty()) constantType(*statement.value);
    else expectFits(statement.declared, *statement.value, statement.names.front());
  }

  // Whichever way it goes, the value is walked by typeOf, directly or through expectFits, so its
  // own mistakes are found even when the target's type is unknown.
  void assign(const Expression& target, const Expression& value) {
    switch (target.kind) {
      case ExpressionKind::Name:
        if (target.variableType != nullptr) expectFits(*target.variableType, value, target.text);
        else typeOf(value);
        return;
      case ExpressionKind::Call: {
        // Checks the number and type of the indexes, besides telling whether the target is an
        // element at all.
        const StaticType element = typeOf(target);
        const TypeSpec* array = target.variableType;
        if (element && array != nullptr && array->type == ValueType::Array)
          expectFits(elementHolder(*array), value, "an element of " + target.text);
        else typeOf(value);
        return;
      }
      default: assignMember(target, value); return;
    }
  }

  // Mirrors the member part of runAssign: a MemoryBlock's contents, then an object's property,
  // with the same order of reasons when the name is something else. An object of unknown type is
  // left to the run.
  void assignMember(const Expression& target, const Expression& value) {
    const StaticType object = typeOf(*target.object);
    if (!object) {
      typeOf(value);
      return;
    }
    if (object->type == ValueType::MemoryBlock) {
      if (isWordText(target.text, "size")) fail(target, "the Size of a MemoryBlock is fixed when it is made");
      // memoryBlockMember either gives a type or fails, so the result can be dereferenced without
      // a test.
      const TypeSpec wanted = *memoryBlockMember(target);
      // No conversion here: the types must be equal, so a Double is refused where the member takes
      // an Integer.
      if (const StaticType given = typeOf(value); given && given->type != wanted.type)
        fail(target, target.text + " takes " + describeType(wanted) + ", not " + describeType(*given));
      return;
    }
    if (object->type == ValueType::Object && object->objectClass != nullptr) {
      const host::RegisteredClass& definition = *object->objectClass;
      const host::RegisteredClass::Members* rows = definition.findMembers(target.text);
      // findMembers gives one row for the name with an index per sort of member; a negative index
      // means there is none of that sort.
      if (rows != nullptr && rows->property >= 0) {
        const host::RegisteredProperty& property = definition.properties[static_cast<std::size_t>(rows->property)];
        // Comes before the value is looked at, as in the run, so a read-only property is the
        // reason given even if the value is wrong too.
        if (property.setter == nullptr) fail(target, property.name + " is read-only");
        const ValueType wanted = scriptType(property.type);
        // Compared for equality, not through fits: properties do not convert what they are given.
        if (const StaticType given = typeOf(value); given && given->type != wanted)
          fail(value, property.name + " takes " + describeType(wanted) + ", not " + describeType(*given));
        return;
      }
      if (rows != nullptr && rows->constant >= 0) fail(target, target.text + " is a constant");
      if (rows != nullptr && rows->method >= 0) fail(target, target.text + " is a method and cannot be assigned");
      fail(target, definition.name + " has no property '" + target.text + "'");
    }
    if (object->type != ValueType::Nil && object->type != ValueType::Object)
      fail(target, describeType(object->type) + " has no member '" + target.text + "' to assign");
    // Reached for Nil and for an object whose class is not known; the run decides about the
    // target, but the value's parts are still checked here.
    typeOf(value);
  }

  // Every element of an array has the same type, so one check of that type against the loop
  // variable stands for all rounds. A String array with an Integer variable fails at the array's
  // expression.
  void forEach(const Statement& statement) {
    const StaticType source = typeOf(*statement.value);
    if (source && source->type != ValueType::Array)
      fail(*statement.value, "For Each goes through an array, not " + describeType(*source));
    if (source && statement.loopVariableType != nullptr) {
      // An element is read before it is stored, so a Single array counts as giving Doubles.
      const TypeSpec element = valueOf(elementHolder(*source));
      if (!fits(*statement.loopVariableType, element))
        fail(*statement.value, doesNotHold(statement.loopVariable, *statement.loopVariableType, element));
    }
    block(statement.body);
  }

  // The subject is typed once, then each Case expression is compared with it on its own; for a
  // range both ends are checked.
  void select(const Statement& statement) {
    const StaticType subject = typeOf(*statement.value);
    auto compared = [&](const Expression* expression) {
      // The second expression is there only for a range.
      if (expression == nullptr) return;
      const StaticType value = typeOf(*expression);
      if (!subject || !value) return;
      // Narrower than the = operator: objects, MemoryBlocks and arrays are no subjects for a Case,
      // even when both sides have the same type.
      const bool comparable =
          (isNumber(*subject) && isNumber(*value)) ||
          (subject->type == value->type && (value->type == ValueType::String || value->type == ValueType::Boolean));
      if (!comparable)
        fail(*expression, "Case cannot compare " + describeType(*subject) + " with " + describeType(*value));
    };
    for (const CaseBlock& branch : statement.cases) {
      for (const CaseTest& test : branch.tests) {
        compared(test.first.get());
        compared(test.second.get());
      }
      block(branch.body);
    }
    block(statement.elseBody);
  }

  void returned(const Statement& statement) {
    if (!statement.value) return;
    // Typed before the tests below, so the value's parts are checked also outside a Function or in
    // a Sub.
    const StaticType value = typeOf(*statement.value);
    if (routine_ == nullptr || !routine_->isFunction || !value) return;
    // Nil gives the Function's empty value, as when it ends without Return.
    if (value->type == ValueType::Nil) return;
    // The ordinary holder rules apply: a Function with a Double result may return an Integer, one
    // with a String result may not.
    if (!fits(routine_->result, *value))
      fail(*statement.value, doesNotHold("the result of " + routine_->name, routine_->result, *value));
  }

  // ---- expressions ----

  // The type of the expression's value, with every part of it checked;
  // `asStatement`: a call on a line of its own, which may give no value.
  StaticType typeOf(const Expression& e, bool asStatement = false) {
    switch (e.kind) {
      case ExpressionKind::Integer: return plain(ValueType::Integer);
      case ExpressionKind::Double: return plain(ValueType::Double);
      case ExpressionKind::Boolean: return plain(ValueType::Boolean);
      case ExpressionKind::String: return plain(ValueType::String);
      case ExpressionKind::Name: return name(e);
      case ExpressionKind::Call: return call(e);
      case ExpressionKind::Member: return member(e, asStatement);
      case ExpressionKind::New: return made(e);
      case ExpressionKind::Unary: return unary(e);
      case ExpressionKind::Binary: return binary(e);
    }
    return std::nullopt;
  }

  // Gives the type a variable yields when read, so a Single gives a Double. A Const without a
  // written type has no variableType and goes by its value's expression instead; with neither, the
  // type is unknown.
  StaticType variable(const Expression& e) {
    if (e.variableType != nullptr) return valueOf(*e.variableType);
    if (e.constantValue == nullptr) return std::nullopt;
    return constantType(*e.constantValue);
  }

  // The type of a Const that takes its value's type, worked out once: a
  // Const may be made of others.
  StaticType constantType(const Expression& value) {
    // The key is the expression's address, which stays valid as long as the program's tree does.
    if (const auto known = constantTypes_.find(&value); known != constantTypes_.end()) return known->second;
    // This can come back here for another Const: with a = 1 and b = a + 1, typing b looks up a
    // first.
    StaticType type = typeOf(value);
    // Such a Const holds a number, a Boolean, a String or a MemoryBlock.
    if (type && (type->type == ValueType::Nil || type->type == ValueType::Object || type->type == ValueType::Array))
      type.reset();
    // An unknown type is remembered too, so it is not worked out again. If typeOf fails, nothing
    // is recorded.
    constantTypes_[&value] = type;
    return type;
  }

  // A Sub gives nothing, which callers treat like an unknown type.
  StaticType routineResult(const Routine& routine) {
    if (!routine.isFunction) return std::nullopt;
    return valueOf(routine.result);
  }

  StaticType name(const Expression& e) {
    // The order decides what a name means: a variable hides a routine, and either hides Nil and
    // the builtins.
    if (e.slot.kind != VariableSlot::Kind::None) return variable(e);
    if (e.routine != nullptr) return routineResult(*e.routine);
    if (isWordText(e.text, "nil")) return plain(ValueType::Nil);
    if (isBuiltin(e.text)) return builtinType(e);
    return std::nullopt;
  }

  // Parentheses after a name mean an element when the name is a variable, else a routine's call,
  // else a builtin's. The builtin's arguments are checked by position and count, the routine's
  // against its parameters.
  StaticType call(const Expression& e) {
    if (e.slot.kind != VariableSlot::Kind::None) {
      if (e.arguments.size() != 1)
        fail(e, "an element of " + e.text + " takes 1 index, not " + std::to_string(e.arguments.size()));
      // Checked before asking whether the variable is an array, so a bad index is reported even if
      // the variable's type is unknown.
      expectInteger(*e.arguments[0], "an array index");
      const StaticType array = variable(e);
      if (!array || array->type != ValueType::Array) return std::nullopt;
      return valueOf(elementHolder(*array));
    }
    if (e.routine != nullptr) {
      routineArguments(e, *e.routine);
      return routineResult(*e.routine);
    }
    const std::size_t count = e.arguments.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Expression& argument = *e.arguments[i];
      std::string wanted;
      // `wanted` is filled in by builtinArgumentFits for the message. The count goes along because
      // what fits may depend on how many arguments there are.
      if (const StaticType given = typeOf(argument); given && !builtinArgumentFits(e.text, i, count, *given, &wanted))
        fail(argument, "argument " + std::to_string(i + 1) + " of " + e.text + " must be " + wanted + ", not " +
                           describeType(*given));
    }
    return builtinType(e);
  }

  static StaticType builtinType(const Expression& e) {
    const ValueType result = builtinResult(e.text);
    // Nil stands for a builtin without one fixed result type, not for one that gives Nil; it is
    // left to the run.
    if (result == ValueType::Nil) return std::nullopt;
    // Split gives an array of String.
    if (result == ValueType::Array) return TypeSpec{ValueType::Array, ValueType::String, nullptr};
    return plain(result);
  }

  void routineArguments(const Expression& call, const Routine& routine) {
    // The resolver checked the count and the ByRef arguments.
    for (std::size_t i = 0; i < routine.parameters.size() && i < call.arguments.size(); ++i) {
      const Parameter& parameter = routine.parameters[i];
      // A ByRef argument is not converted into the parameter, so the fitting rule for values does
      // not apply.
      if (parameter.byRef) continue;
      expectFits(parameter.type, *call.arguments[i], parameter.name + " of " + routine.name);
    }
  }

  // Tries the MemoryBlock, then the registered classes. What is left fails with one of two
  // reasons: the name is a type that New cannot make, or no type at all.
  StaticType made(const Expression& e) {
    if (isWordText(e.text, "memoryblock")) {
      // Must come before the size is checked, which reads the first argument.
      if (e.arguments.size() != 1)
        fail(e, "New MemoryBlock takes 1 argument, its size, not " + std::to_string(e.arguments.size()));
      expectInteger(*e.arguments[0], "the size of a MemoryBlock");
      return plain(ValueType::MemoryBlock);
    }
    if (const host::RegisteredClass* definition = interpreter_.findClass(e.text)) {
      if (!e.arguments.empty()) fail(e, "New " + definition->name + " takes no arguments");
      return plain(ValueType::Object, definition);
    }
    if (TypeSpec type; interpreter_.typeNamed(e.text, false, &type))
      fail(e, "New makes objects; " + e.text + " is a plain value");
    fail(e, "unknown type '" + e.text + "'");
  }

  // The result has the operand's own type: minus an Integer is an Integer, Not of a Boolean is a
  // Boolean. A Boolean cannot be negated with a minus, and a Double cannot be given to Not.
  StaticType unary(const Expression& e) {
    const StaticType operand = typeOf(*e.left);
    if (!operand) return std::nullopt;
    if (e.op == Operator::Negate) {
      if (isNumber(*operand)) return operand;
      fail(*e.left, "the operand of - must be a number, not " + describeType(*operand));
    }
    if (operand->type == ValueType::Boolean || operand->type == ValueType::Integer) return operand;
    fail(*e.left, "the operand of Not must be a Boolean or an Integer, not " + describeType(*operand));
  }

  // Both sides are typed before either is judged, so a mistake on the right is found even if the
  // left is unknown.
  StaticType binary(const Expression& e) {
    const StaticType left = typeOf(*e.left);
    const StaticType right = typeOf(*e.right);
    // A comparison gives a Boolean whatever its sides turn out to be, so it can still be checked
    // as a condition; the other operators depend on both types.
    if (!left || !right) return isComparison(e.op) ? StaticType(plain(ValueType::Boolean)) : std::nullopt;
    if (StaticType result = combined(e.op, *left, *right)) return result;
    // The hint about Str() is added only for + with a String on one side, as in "a" + 1.
    const bool text = left->type == ValueType::String || right->type == ValueType::String;
    fail(e, "'" + e.text + "' cannot combine " + describeType(*left) + " and " + describeType(*right) +
                (e.op == Operator::Add && text ? ": use Str() to turn a number into text" : ""));
  }

  // ---- members ----

  StaticType member(const Expression& e, bool asStatement) {
    const Expression& object = *e.object;
    // Orvane.NAME: a constant through the class's name.
    if (object.kind == ExpressionKind::Name && object.slot.kind == VariableSlot::Kind::None &&
        object.routine == nullptr) {
      // A class's name used as an object reaches constants only; a method or property of that
      // class fails with a hint to make an instance first.
      if (const host::RegisteredClass* definition = interpreter_.findClass(object.text)) {
        const host::RegisteredClass::Members* rows = definition->findMembers(e.text);
        if (rows != nullptr && rows->constant >= 0) {
          if (e.hasParentheses) fail(e, constantName(*definition, *rows) + " is a constant, not a method");
          return plain(ValueType::Integer);
        }
        if (rows != nullptr && (rows->method >= 0 || rows->property >= 0))
          fail(e, e.text + " needs an instance: Dim g As New " + definition->name + ", then g." + e.text);
        fail(e, definition->name + " has no constant '" + e.text + "'");
      }
    }
    const StaticType type = typeOf(object);
    // Nothing can be said about the member, but its arguments are expressions of their own and are
    // still checked.
    if (!type || (type->type == ValueType::Object && type->objectClass == nullptr) || type->type == ValueType::Nil) {
      for (const ExpressionPtr& argument : e.arguments) typeOf(*argument);
      return std::nullopt;
    }
    switch (type->type) {
      case ValueType::MemoryBlock: return memoryBlockMember(e);
      case ValueType::Array:
        // The three array members change the array and yield nothing, so inside an expression they
        // are refused by type alone, before their names are looked at.
        if (!asStatement) fail(e, "Append, Insert and Remove of an array are statements, and give no value");
        arrayMember(e, *type);
        return std::nullopt;
      case ValueType::Object: return classMember(e, *type->objectClass, asStatement);
      default: fail(e, describeType(type->type) + " has no member '" + e.text + "'");
    }
  }

  static std::string constantName(const host::RegisteredClass& definition, const host::RegisteredClass::Members& rows) {
    return definition.constants[static_cast<std::size_t>(rows.constant)].declaration.name;
  }

  // Looks for a method first, then a property, then a constant. Parentheses are refused on the
  // latter two. A method that returns no Integer gives no type.
  StaticType classMember(const Expression& e, const host::RegisteredClass& definition, bool asStatement) {
    const host::RegisteredClass::Members* rows = definition.findMembers(e.text);
    if (rows != nullptr && rows->method >= 0) {
      const host::RegisteredMethod& method = definition.methods[static_cast<std::size_t>(rows->method)];
      // The arguments are checked even when the method returns nothing, since the test for that
      // comes after.
      methodArguments(e, method, asStatement);
      if (!method.declaration.returnsInteger) return std::nullopt;
      return plain(ValueType::Integer);
    }
    if (rows != nullptr && rows->property >= 0) {
      const host::RegisteredProperty& property = definition.properties[static_cast<std::size_t>(rows->property)];
      if (e.hasParentheses) fail(e, property.name + " is a property and takes no arguments");
      return plain(scriptType(property.type));
    }
    if (rows != nullptr && rows->constant >= 0) {
      if (e.hasParentheses) fail(e, constantName(definition, *rows) + " is a constant, not a method");
      return plain(ValueType::Integer);
    }
    fail(e, definition.name + " has no method, property or constant '" + e.text + "'");
  }

  // A name no scope declares, where a class method's argument may be one.
  static bool undeclared(const Expression& argument) {
    return argument.kind == ExpressionKind::Name && argument.slot.kind == VariableSlot::Kind::None &&
           argument.routine == nullptr && !isBuiltin(argument.text) && !isWordText(argument.text, "nil");
  }

  void methodArguments(const Expression& call, const host::RegisteredMethod& method, bool asStatement) {
    const host::MethodDeclaration& declaration = method.declaration;
    const std::size_t wanted = declaration.parameters.size();
    // Has to come first: the loop below takes as many arguments from the call as the declaration
    // has parameters.
    checkMethodCall(call, method, asStatement);
    for (std::size_t i = 0; i < wanted; ++i) {
      const host::Parameter& parameter = declaration.parameters[i];
      const Expression& argument = *call.arguments[i];
      const std::string which =
          "argument " + std::to_string(i + 1) + " (" + parameter.name + ") of " + declaration.name;
      const ValueType type = scriptType(parameter.type);
      if (parameter.byRef) {
        // A BYREF argument follows stricter rules, so none of the conversions below apply to it.
        byRefArgument(argument, which, parameter.type);
        continue;
      }
      // A class's name is let through to typeOf; any other undeclared name is reported here,
      // because typeOf would merely answer that its type is unknown.
      if (undeclared(argument) && interpreter_.findClass(argument.text) == nullptr)
        fail(argument, "unknown name '" + argument.text + "'");
      const StaticType given = typeOf(argument);
      if (!given) continue;
      // A Double given for an Integer is cut towards zero; Nil passes a null MemoryBlock.
      const bool fitting = given->type == type || (type == ValueType::Integer && given->type == ValueType::Double) ||
                           (type == ValueType::MemoryBlock && given->type == ValueType::Nil);
      // Apart from the two exceptions above the type must be the same: an Integer parameter does
      // not take a Boolean, nor a Double parameter an Integer.
      if (!fitting) fail(argument, which + " must be " + describeType(type) + ", not " + describeType(*given));
    }
  }

  // A BYREF argument is a variable of the parameter's type, which the method may change.
  void byRefArgument(const Expression& argument, const std::string& which, host::ValueType parameterType) {
    const ValueType type = scriptType(parameterType);
    // Anything but a variable's plain name is refused, an array's element included, since the
    // method needs a variable to write to. An undeclared name gets its own reason.
    if (argument.kind != ExpressionKind::Name || argument.slot.kind == VariableSlot::Kind::None) {
      if (undeclared(argument))
        fail(argument, "unknown name '" + argument.text + "': " + which + " is BYREF and needs a declared " +
                           typeWord(parameterType) + " variable");
      fail(argument, which + " is BYREF: give " + describeType(type) + " variable, not a value");
    }
    // This is the type as read, so a Single shows up as a Double; the message below therefore
    // prefers the declared type when there is one.
    const StaticType held = variable(argument);
    // Only Integer and String variables can be passed this way, even where the parameter and the
    // variable agree on some other type.
    if (held && (held->type != type || (type != ValueType::Integer && type != ValueType::String)))
      fail(argument, which + " is BYREF " + typeWord(parameterType) + ", but " + argument.text + " holds " +
                         describeType(argument.variableType != nullptr ? *argument.variableType : *held));
    // Asked last, so a Const of the wrong type is reported for its type.
    if (argument.isConstant) fail(argument, argument.text + " is a constant and cannot be passed ByRef");
  }

  // Byte, UInt16Value, StringValue, ... and Size: their arguments checked.
  StaticType memoryBlockMember(const Expression& e) {
    if (isWordText(e.text, "size")) {
      if (e.hasParentheses) fail(e, "Size takes no arguments");
      return plain(ValueType::Integer);
    }
    ValueType type = ValueType::Integer;
    std::size_t wanted = 0;
    // Fills in the member's type and how many arguments it takes; the values set above are only
    // placeholders until then.
    if (!memoryBlockValueMember(e.text, &type, &wanted)) fail(e, "a MemoryBlock has no member '" + e.text + "'");
    if (e.arguments.size() != wanted) fail(e, takesArguments(e.text, wanted, e.arguments.size()));
    // Needs the count check above: every member here has an offset, and a second argument is read
    // only where two are wanted.
    expectInteger(*e.arguments[0], "a MemoryBlock offset");
    if (wanted == 2) expectInteger(*e.arguments[1], "the length of StringValue");
    return plain(type);
  }

  // Append, Insert and Remove.
  void arrayMember(const Expression& member, const TypeSpec& array) {
    // The array may come from an expression without a name, and the messages then speak of "the
    // array".
    const std::string arrayName = member.object->kind == ExpressionKind::Name ? member.object->text : "the array";
    auto wants = [&](std::size_t count) {
      if (member.arguments.size() != count) fail(member, takesArguments(member.text, count, member.arguments.size()));
    };
    const TypeSpec element = elementHolder(array);
    if (isWordText(member.text, "append")) {
      wants(1);
      expectFits(element, *member.arguments[0], "an element of " + arrayName);
    } else if (isWordText(member.text, "insert")) {
      wants(2);
      // For Insert the index comes first and the element second.
      expectInteger(*member.arguments[0], "an array index");
      expectFits(element, *member.arguments[1], "an element of " + arrayName);
    } else if (isWordText(member.text, "remove")) {
      wants(1);
      expectInteger(*member.arguments[0], "an array index");
    } else {
      fail(member, "an array has no member '" + member.text + "': Append, Insert and Remove, and UBound(array)");
    }
  }

  const Interpreter& interpreter_;
  // Null while the top-level statements are checked.
  const Routine* routine_ = nullptr;  // the Function or Sub whose body is checked
  ErrorsBeforeRun& errors_;
  std::map<const Expression*, StaticType> constantTypes_;  // by the Const's value
};

// The checker lives for this one call, so its remembered Const types never outlast the program
// they point into. The interpreter itself is not changed.
void Interpreter::checkTypes(const Program& program, ErrorsBeforeRun& errors) const {
  TypeChecker(*this, errors).program(program);
}

}  // namespace orvane::script
