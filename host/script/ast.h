// The parsed form of a script: expressions and statements, each with the
// position it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/script/script_error.h"

namespace orvane::script {

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

enum class ExpressionKind {
  Integer,   // value
  String,    // text
  Name,      // name: a variable, a builtin without arguments, or a class name
  Call,      // name(arguments): a builtin
  Member,    // object.name or object.name(arguments)
  New,       // New name(arguments)
  Unary,     // op operand
  Binary,    // left op right
};

enum class Operator : std::uint8_t {
  None, Or, Xor, And, Not, Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual,
  Add, Subtract, Modulo, IntegerDivide, Multiply, Divide, Negate,
};

// Where a name's variable lives, found once before the program runs:
// nowhere (not a variable there), a variable of the lasting top level, or
// one of a block's frame.
struct VariableSlot {
  enum class Kind : std::uint8_t { None, TopLevel, Frame };
  Kind kind = Kind::None;
  std::uint32_t depth = 0;  // Frame: the block's nesting, from 1
  std::uint32_t index = 0;  // Frame: the variable's place in the block's frame
  void* variable = nullptr;  // TopLevel: the interpreter's variable
};

struct Expression {
  ExpressionKind kind;
  Position position;
  std::int64_t value = 0;
  std::string text;  // the string, the name, the member name or the operator (lower case for words)
  Operator op = Operator::None;  // Unary and Binary
  ExpressionPtr object;  // Member
  ExpressionPtr left, right;  // Unary uses left
  std::vector<ExpressionPtr> arguments;
  bool hasParentheses = false;  // Call, Member, New

  // Filled in by the interpreter before it runs the program.
  mutable VariableSlot slot;                   // Name and Call: the variable of that name in scope
  mutable const void* memberClass = nullptr;   // Member: the class `members` was found in
  mutable const void* members = nullptr;       // Member: that class's rows of the name, or null
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;

struct Block {
  std::vector<StatementPtr> statements;
  mutable std::uint32_t variables = 0;  // the size of its frame, found before it runs

  void push_back(StatementPtr statement) { statements.push_back(std::move(statement)); }
  auto begin() const { return statements.begin(); }
  auto end() const { return statements.end(); }
};

enum class StatementKind { Dim, Assign, Call, If, For, While, Exit, Print };

struct ConditionalBlock {
  ExpressionPtr condition;
  Block body;
};

struct Statement {
  StatementKind kind;
  Position position;
  // Dim
  std::vector<std::string> names;
  std::vector<Position> namePositions;
  mutable std::vector<VariableSlot> nameSlots;  // each name's new variable; None when already declared
  std::string typeName;
  bool isNew = false;
  // Dim's value or New arguments, Assign's target and value, Call's call,
  // For's bounds, Print's values
  ExpressionPtr target;
  ExpressionPtr value;
  ExpressionPtr limit;
  ExpressionPtr step;
  std::vector<ExpressionPtr> values;
  // If: the If and ElseIf branches, then Else
  std::vector<ConditionalBlock> branches;
  Block elseBody;
  bool hasElse = false;
  // For, While
  Block body;
  std::string loopVariable;
  bool declaresLoopVariable = false;
  mutable VariableSlot loopSlot;  // the counter
  mutable std::uint32_t loopFrame = 0;  // For: the counter's own frame (1 when it declares it)
  // Exit: "", "for" or "while"
  std::string exitKind;
};

struct Program {
  Block statements;
};

}  // namespace orvane::script
