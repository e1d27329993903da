// Where each name of a program lives, found before the program runs, with
// what can be checked then: names not declared, types not known, calls of
// the script's Subs and Functions and of builtins with the wrong count of
// arguments, ByRef arguments that are no variable, constants assigned.
#include <map>

#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {

// Walks the syntax tree once and writes what it finds into the nodes themselves: slots, routines,
// types and frame sizes. The nodes are reached through const references, so those fields have to
// stay mutable. Checks throw ScriptError, and the guards around routines, parameters and
// statements collect it, so one mistake doesn't hide the next.
class Interpreter::Resolver {
 public:
  Resolver(Interpreter& interpreter, ErrorsBeforeRun& errors) : interpreter_(interpreter), errors_(errors) {}

  // Works in three passes: the names and types of all routines, then the top-level statements,
  // then the routine bodies. A call may therefore stand above the Sub it names, and
  // checkRoutineCall finds parameter types already filled in.
  void program(const Program& program) {
    // At the prompt, those typed before; one typed again takes their place.
    routines_ = interpreter_.knownRoutines_;
    // Holds this program's routines only, so a second definition here is an error, while a name
    // that came from knownRoutines_ is simply replaced in routines_.
    std::map<std::string, const Routine*> defined;
    for (const auto& routine : program.routines) {
      errors_.guard([&] {
        const std::string key = lowerCase(routine->name);
        if (!defined.emplace(key, routine.get()).second)
          throw ScriptError(routine->position, "'" + routine->name + "' is defined twice");
        if (isBuiltin(routine->name) || interpreter_.findClass(routine->name) != nullptr)
          throw ScriptError(routine->position,
                            "'" + routine->name + "' is a built-in name and cannot be a Sub or Function");
        routines_[key] = routine.get();
      });
      // Each parameter has a guard of its own, so two unknown types in one header give two errors.
      for (const Parameter& parameter : routine->parameters)
        errors_.guard([&] {
          if (!interpreter_.typeNamed(parameter.typeName, parameter.isArray, &parameter.type))
            throw ScriptError(parameter.position, "unknown type '" + parameter.typeName + "'");
        });
      errors_.guard([&] {
        if (routine->isFunction &&
            !interpreter_.typeNamed(routine->resultType, routine->resultIsArray, &routine->result))
          throw ScriptError(routine->position, "unknown type '" + routine->resultType + "'");
      });
    }
    // The top level is made here and not by block, because it must outlast the statements: the
    // routine bodies still look up its constants.
    levels_.assign(1, Level{});
    inRoutine_ = false;
    block(program.statements, false);
    // The bodies after the top level, whose constants they see.
    for (const auto& routine : program.routines) {
      inRoutine_ = true;
      levels_.resize(1);
      levels_.emplace_back();
      // Parameters are declared before anything in the body, so they get the indexes 0, 1, 2 and
      // so on in order. runRoutine relies on this when it fills parameter i at position i of the
      // new frame.
      for (const Parameter& parameter : routine->parameters)
        errors_.guard([&] { declare(parameter.name, parameter.position, parameter.type, false); });
      block(routine->body, false);
      // The frame size that runRoutine asks for: parameters plus the variables declared directly
      // in the body. Two parameters and one Dim give 3; variables of nested blocks are counted in
      // their own levels.
      routine->variables = levels_.back().count;
      levels_.resize(1);
      inRoutine_ = false;
    }
  }

 private:
  struct Declared {
    VariableSlot slot;
    const TypeSpec* type = nullptr;  // where the declaration keeps it, as long as the program lives
    bool isConst = false;
    const Expression* constantValue = nullptr;  // a Const whose type follows its value: that value
    // False for a Const without a written type. The type checks skip such a name, since its type
    // follows from a value not worked out yet.
    bool typeKnown() const { return constantValue == nullptr; }
  };
  struct Level {
    std::map<std::string, Declared> names;  // by lower-case name
    // The next free index in this level's frame. It stays 0 for the top level, whose variables
    // live in topLevelStorage_.
    std::uint32_t count = 0;
  };

  // `newLevel` is false where the caller has already made the level, as for the top level and a
  // routine body. Otherwise the number of variables declared directly in the block is stored in it
  // before its level goes.
  void block(const Block& block, bool newLevel) {
    if (newLevel) levels_.emplace_back();
    for (const StatementPtr& statement : block) {
      // A statement that fails leaves no level of its own behind.
      const std::size_t depth = levels_.size();
      errors_.guard([&] { this->statement(*statement); });
      // A For that throws after adding its loop level never reaches its own pop_back; without
      // this, the depths of all later slots would be one too high.
      levels_.resize(depth);
    }
    if (newLevel) {
      block.variables = levels_.back().count;
      levels_.pop_back();
    }
  }

  // Searches from the innermost level outwards, so a nested declaration hides an outer one of the
  // same name. Variables left from earlier input come last. Names are compared in lower case.
  std::optional<Declared> lookup(const std::string& name) const {
    const std::string key = lowerCase(name);
    for (std::size_t i = levels_.size(); i-- > 0;) {
      auto found = levels_[i].names.find(key);
      if (found == levels_[i].names.end()) continue;
      // A Sub or Function sees its own variables and the script's constants.
      if (i == 0 && inRoutine_ && !found->second.isConst) break;
      return found->second;
    }
    auto declared = interpreter_.topLevel_.find(key);
    if (declared == interpreter_.topLevel_.end()) return std::nullopt;
    if (inRoutine_ && !declared->second->isConst) return std::nullopt;
    // An earlier variable already exists, so its slot points straight at it and its type is taken
    // as known, even for a Const that was written without one.
    return Declared{VariableSlot{VariableSlot::Kind::TopLevel, 0, 0, declared->second}, &declared->second->declaredType,
                    declared->second->isConst, nullptr};
  }

  const Routine* routineNamed(const std::string& name) const {
    auto found = routines_.find(lowerCase(name));
    return found == routines_.end() ? nullptr : found->second;
  }

  // A new variable of the innermost level; `type` lives as long as the program.
  VariableSlot declare(const std::string& name, Position at, const TypeSpec& type, bool isConst,
                       const Expression* constantValue = nullptr) {
    const std::string key = lowerCase(name);
    Level& level = levels_.back();
    const bool topLevel = levels_.size() == 1;
    // Only the innermost level is checked for duplicates below, so an If body may declare a name
    // that exists outside it. Names of builtins, classes and routines are refused at every level.
    if (isBuiltin(name) || interpreter_.findClass(name) != nullptr || routines_.count(key) != 0)
      throw ScriptError(at, "'" + name + "' is a built-in name and cannot be a variable");
    // At the prompt a line may declare again what an earlier line declared.
    const bool earlier = topLevel && !interpreter_.interactive_ && interpreter_.topLevel_.count(key) != 0;
    if (level.names.count(key) != 0 || earlier) throw ScriptError(at, "'" + name + "' is already declared");
    VariableSlot slot;
    if (topLevel) {
      slot.kind = VariableSlot::Kind::TopLevel;
      // The slot keeps this address, so topLevelStorage_ must not move its elements when it grows.
      slot.variable = &interpreter_.topLevelStorage_.emplace_back();
    } else {
      slot.kind = VariableSlot::Kind::Frame;
      // The depth counts levels from the top level at 0. The first parameter of a Sub gets depth
      // 1, index 0, and the first Dim in an If inside that Sub gets depth 2, index 0. runRoutine
      // sets base_ to one below the routine's frame, which matches depth 1 here.
      slot.depth = static_cast<std::uint32_t>(levels_.size() - 1);
      slot.index = level.count++;
    }
    // Only the address of the type is kept, so a caller must pass one stored in the syntax tree,
    // not a local.
    level.names[key] = Declared{slot, &type, isConst, constantValue};
    return slot;
  }

  // The variable a name stands for, and what the type checks need of it.
  static void noteVariable(const Expression& e, const Declared& declared) {
    e.slot = declared.slot;
    // A null type together with a constantValue marks a constant whose type has to be learned from
    // that expression.
    e.variableType = declared.typeKnown() ? declared.type : nullptr;
    e.constantValue = declared.constantValue;
    e.isConstant = declared.isConst;
  }

  [[noreturn]] static void fail(const Expression& at, const std::string& reason) {
    throw ScriptError(at.position, reason);
  }

  void checkRoutineCall(const Expression& call, const Routine& routine, bool asStatement) {
    const std::size_t wanted = routine.parameters.size();
    if (call.arguments.size() != wanted) fail(call, takesArguments(routine.name, wanted, call.arguments.size()));
    if (!asStatement && !routine.isFunction)
      fail(call, routine.name + " is a Sub and gives no value; call it as a statement, or make it a Function");
    // The count was checked above, so both lists can be indexed together. A ByRef argument must be
    // a plain name that lookup finds, with exactly the parameter's type: the variable itself is
    // shared, so nothing can be converted. A Double variable given to a ByRef Integer is refused.
    for (std::size_t i = 0; i < wanted; ++i) {
      const Parameter& parameter = routine.parameters[i];
      const Expression& argument = *call.arguments[i];
      if (!parameter.byRef) continue;
      const auto declared = argument.kind == ExpressionKind::Name ? lookup(argument.text) : std::nullopt;
      if (!declared) fail(argument, parameter.name + " of " + routine.name + " is ByRef: give a variable, not a value");
      if (declared->typeKnown() && !(*declared->type == parameter.type))
        fail(argument, parameter.name + " of " + routine.name + " is ByRef " + typeName(parameter.type) + ", but " +
                           argument.text + " holds " + describeType(*declared->type));
      if (declared->isConst) fail(argument, argument.text + " is a constant and cannot be passed ByRef");
    }
  }

  // `asStatement`: a call on a line of its own; `lenient`: a bare name whose
  // call checks its meaning itself (a BYREF argument of a class method).
  void expression(const Expression* expression, bool asStatement = false, bool lenient = false) {
    if (expression == nullptr) return;
    const Expression& e = *expression;
    // Notes from an earlier pass are cleared first, so a name that now means something else, or
    // fails, keeps no old slot or routine.
    e.slot = {};
    e.memberClass = nullptr;
    e.members = nullptr;
    e.routine = nullptr;
    e.variableType = nullptr;
    e.constantValue = nullptr;
    e.isConstant = false;
    // Arguments are resolved before the call that holds them, and never with `asStatement`, so a
    // Sub used as an argument is refused because it gives no value.
    for (const ExpressionPtr& argument : e.arguments)
      this->expression(argument.get(), false,
                       e.kind == ExpressionKind::Member && argument->kind == ExpressionKind::Name);
    this->expression(e.object.get());
    this->expression(e.left.get());
    this->expression(e.right.get());
    if (e.kind == ExpressionKind::Name) {
      // A variable is tried first, then a routine, a builtin, and last nil or a class name. A bare
      // routine name is a call with no arguments, so naming a Sub that has one parameter fails on
      // the count.
      if (const auto declared = lookup(e.text)) {
        noteVariable(e, *declared);
      } else if (const Routine* routine = routineNamed(e.text)) {
        e.routine = routine;
        checkRoutineCall(e, *routine, asStatement);
      } else if (std::string reason; isBuiltin(e.text)) {
        if (!builtinTakes(e.text, 0, &reason)) fail(e, reason);
      } else if (!lenient && !isWordText(e.text, "nil") && interpreter_.findClass(e.text) == nullptr) {
        fail(e, "unknown name '" + e.text + "'");
      }
    } else if (e.kind == ExpressionKind::Call) {
      if (const auto declared = lookup(e.text)) {
        // A variable followed by parentheses is an array element, so a known type other than Array
        // is an error. A constant of unknown type passes here.
        if (declared->typeKnown() && declared->type->type != ValueType::Array)
          fail(e, "'" + e.text + "' is a variable, not a function");
        noteVariable(e, *declared);
      } else if (const Routine* routine = routineNamed(e.text)) {
        e.routine = routine;
        checkRoutineCall(e, *routine, asStatement);
      } else if (std::string reason; isBuiltin(e.text)) {
        if (!builtinTakes(e.text, e.arguments.size(), &reason)) fail(e, reason);
      } else {
        fail(e, "unknown function '" + e.text + "'");
      }
    }
  }

  void assignable(const Expression& target) {
    if (target.kind == ExpressionKind::Member) {
      expression(&target);
      return;
    }
    // Resolves the indexes of an array element. A plain name is not sent through expression, which
    // would accept a routine or builtin there; it is looked up below instead.
    expression(target.kind == ExpressionKind::Call ? &target : nullptr);
    target.slot = {};
    const auto declared = lookup(target.text);
    if (!declared) {
      // The name exists but can't be assigned, so advice to declare it would mislead. A Function's
      // own name ends up here too, even inside its body.
      if (isBuiltin(target.text) || interpreter_.findClass(target.text) != nullptr || isWordText(target.text, "nil") ||
          routineNamed(target.text) != nullptr)
        fail(target, "'" + target.text + "' is not a variable");
      fail(target, "unknown name '" + target.text + "': declare it with Dim first");
    }
    if (declared->isConst) fail(target, "'" + target.text + "' is a constant and cannot be assigned");
    if (target.kind == ExpressionKind::Call && declared->typeKnown() && declared->type->type != ValueType::Array)
      fail(target, "'" + target.text + "' is not an array");
    noteVariable(target, *declared);
  }

  // Expressions are resolved first and names declared after, so in an If body `Dim n As Integer =
  // n + 1` reads the outer n. An error ends the checks of this statement, but statements in a
  // nested block have guards of their own.
  void statement(const Statement& statement) {
    if (statement.kind == StatementKind::Assign) assignable(*statement.target);
    else if (statement.kind == StatementKind::Redim) assignable(*statement.target);
    else expression(statement.target.get());
    // A Dim's value, and a For's bounds, are worked out before the names they declare exist.
    expression(statement.value.get(), statement.kind == StatementKind::Call);
    expression(statement.limit.get());
    expression(statement.step.get());
    expression(statement.arraySize.get());
    for (const ExpressionPtr& value : statement.values) expression(value.get());
    switch (statement.kind) {
      case StatementKind::Dim: {
        // A Const without a type skips the type lookup and hands its value expression to declare
        // instead, which makes typeKnown false.
        const bool inferred = statement.isConst && statement.typeName.empty();
        if (!inferred && !interpreter_.typeNamed(statement.typeName, statement.isArray, &statement.declared))
          throw ScriptError(statement.position, "unknown type '" + statement.typeName + "'");
        // Emptied so that resolving the statement again doesn't append; entry i belongs to
        // names[i].
        statement.nameSlots.clear();
        for (std::size_t i = 0; i < statement.names.size(); ++i)
          statement.nameSlots.push_back(declare(statement.names[i], statement.namePositions[i], statement.declared,
                                                statement.isConst, inferred ? statement.value.get() : nullptr));
        break;
      }
      case StatementKind::If:
        for (const ConditionalBlock& branch : statement.branches) {
          // Conditions are resolved in the surrounding level, so they can't see variables declared
          // in the branches.
          expression(branch.condition.get());
          block(branch.body, true);
        }
        block(statement.elseBody, true);
        break;
      case StatementKind::Select:
        for (const CaseBlock& branch : statement.cases) {
          for (const CaseTest& test : branch.tests) {
            expression(test.first.get());
            expression(test.second.get());
          }
          block(branch.body, true);
        }
        block(statement.elseBody, true);
        break;
      case StatementKind::For:
      case StatementKind::ForEach: {
        const bool each = statement.kind == StatementKind::ForEach;
        // This level is added even when no variable is declared, so depths inside the body are the
        // same in both forms of the loop.
        levels_.emplace_back();  // the loop's own variable, if it declares one
        statement.loopVariableType = nullptr;
        if (statement.declaresLoopVariable) {
          TypeSpec type;
          // For Each must name a type when it declares its variable; a plain For may leave it out
          // and keeps the default TypeSpec.
          if ((each || !statement.typeName.empty()) && !interpreter_.typeNamed(statement.typeName, false, &type))
            throw ScriptError(statement.position, "unknown type '" + statement.typeName + "'");
          // Copied into the statement because declare keeps the address, and the local is gone
          // after this block.
          statement.declared = type;
          statement.loopSlot = declare(statement.loopVariable, statement.position, statement.declared, false);
          statement.loopVariableType = &statement.declared;
        } else if (const auto declared = lookup(statement.loopVariable)) {
          if (declared->isConst)
            throw ScriptError(statement.position, "'" + statement.loopVariable + "' is a constant");
          statement.loopSlot = declared->slot;
          statement.loopVariableType = declared->typeKnown() ? declared->type : nullptr;
        } else {
          throw ScriptError(statement.position, "unknown name '" + statement.loopVariable +
                                                    "': Dim it first, or write For " +
                                                    std::string(each ? "Each " : "") + statement.loopVariable +
                                                    (each ? " As Type In ..." : " As Integer = ..."));
        }
        // 1 when the loop declares its variable, otherwise 0. The body gets a further level, so a
        // Dim there may reuse the loop variable's name.
        statement.loopFrame = levels_.back().count;
        block(statement.body, true);
        levels_.pop_back();
        break;
      }
      case StatementKind::While:
      case StatementKind::Do: block(statement.body, true); break;
      default: break;
    }
  }

  Interpreter& interpreter_;
  ErrorsBeforeRun& errors_;
  std::vector<Level> levels_;  // [0]: the top level
  // By lower-case name. A copy of knownRoutines_ with this program's routines added, so the
  // interpreter's own map is not changed by a program that fails its checks.
  std::map<std::string, const Routine*> routines_;
  bool inRoutine_ = false;
};

// Errors short of kMost stay in `errors` until its throwAll is called.
void Interpreter::resolve(const Program& program, ErrorsBeforeRun& errors) { Resolver(*this, errors).program(program); }

}  // namespace orvane::script
