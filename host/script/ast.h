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

struct Expression {
  ExpressionKind kind;
  Position position;
  std::int64_t value = 0;
  std::string text;  // the string, the name, the member name or the operator (lower case for words)
  ExpressionPtr object;  // Member
  ExpressionPtr left, right;  // Unary uses left
  std::vector<ExpressionPtr> arguments;
  bool hasParentheses = false;  // Call, Member, New
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;
using Block = std::vector<StatementPtr>;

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
  // Exit: "", "for" or "while"
  std::string exitKind;
};

struct Program {
  Block statements;
};

}  // namespace orvane::script
