// Where each name of a program lives, found before the program runs.
#include "host/script/interpreter_parts.h"
#include "host/script/words.h"
#include <map>

namespace orvane::script {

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


void Interpreter::resolve(const Program& program) { Resolver(*this).block(program.statements, false); }

}  // namespace orvane::script
