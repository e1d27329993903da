// The parsed form of a script: expressions and statements, each with the
// position it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/script/script_error.h"
#include "host/script/values.h"

namespace orvane::script {

struct Expression;
struct Routine;
using ExpressionPtr = std::unique_ptr<Expression>;

enum class ExpressionKind {
  Integer,  // value
  Double,   // real
  Boolean,  // value: 1 or 0
  String,   // text
  Name,     // name: a variable, a builtin or a Sub without arguments, or a class name
  Call,     // name(arguments): a builtin, a Sub or Function, or an element of an array
  Member,   // object.name or object.name(arguments)
  New,      // New name(arguments)
  Unary,    // op operand
  Binary,   // left op right
};

enum class Operator : std::uint8_t {
  None,
  Or,
  Xor,
  And,
  Not,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessOrEqual,
  GreaterOrEqual,
  Add,
  Subtract,
  Modulo,
  IntegerDivide,
  Multiply,
  Divide,
  Negate,
  Power,
};

// Where a name's variable lives, found once before the program runs:
// nowhere (not a variable there), a variable of the lasting top level, or
// one of a block's frame.
struct VariableSlot {
  enum class Kind : std::uint8_t { None, TopLevel, Frame };
  Kind kind = Kind::None;
  std::uint32_t depth = 0;   // Frame: the block's nesting, from 1
  std::uint32_t index = 0;   // Frame: the variable's place in the block's frame
  void* variable = nullptr;  // TopLevel: the interpreter's variable
};

struct Expression {
  ExpressionKind kind;
  Position position;
  std::int64_t value = 0;
  double real = 0;
  std::string text;              // the string, the name, the member name or the operator (lower case for words)
  Operator op = Operator::None;  // Unary and Binary
  ExpressionPtr object;          // Member
  ExpressionPtr left, right;     // Unary uses left
  std::vector<ExpressionPtr> arguments;
  bool hasParentheses = false;  // Call, Member, New
  std::uint32_t levels = 1;     // the depth of the tree it heads, which the parser bounds

  // Filled in by the interpreter before it runs the program.
  mutable VariableSlot slot;                  // Name and Call: the variable of that name in scope
  mutable const Routine* routine = nullptr;   // Name and Call: the Sub or Function of that name
  mutable const void* memberClass = nullptr;  // Member: the class `members` was found in
  mutable const void* members = nullptr;      // Member: that class's rows of the name, or null
  // Name and Call of a variable: its declared type, or, for a Const whose
  // type follows its value, that value; both null when not known before it runs.
  mutable const TypeSpec* variableType = nullptr;
  mutable const Expression* constantValue = nullptr;
  mutable bool isConstant = false;  // Name and Call: the variable is a Const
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

enum class StatementKind {
  Dim,
  Assign,
  Call,
  If,
  For,
  ForEach,
  While,
  Do,
  Select,
  Exit,
  Continue,
  Return,
  Redim,
  Print
};

// One test of a Case line: a value, a range (1 To 5) or a comparison (Is > 3).
struct CaseTest {
  enum class Kind : std::uint8_t { Value, Range, Is };
  Kind kind = Kind::Value;
  Operator op = Operator::Equal;  // Is
  ExpressionPtr first, second;
};

struct CaseBlock {
  std::vector<CaseTest> tests;
  Block body;
};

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
  bool isConst = false;       // Const: a Dim that cannot be assigned
  bool isArray = false;       // Dim a(10) As Double, Dim a() As String
  ExpressionPtr arraySize;    // Dim and Redim: the upper bound, or null for ()
  mutable TypeSpec declared;  // Dim, and For Each's own variable: found before it runs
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
  bool countsDown = false;                             // For ... DownTo: the Step's size counts down
  mutable VariableSlot loopSlot;                       // the counter
  mutable const TypeSpec* loopVariableType = nullptr;  // its declared type, when known before it runs
  mutable std::uint32_t loopFrame = 0;                 // For: the counter's own frame (1 when it declares it)
  // Select: the cases, then Else in elseBody
  std::vector<CaseBlock> cases;
  // Do: the condition at the top in value, at the bottom in limit; Until or While each
  bool topUntil = false, bottomUntil = false;
  // Exit and Continue: "", "for", "while", "do", "sub" or "function"
  std::string exitKind;
};

struct Parameter {
  std::string name;
  Position position;
  std::string typeName;
  bool byRef = false;
  bool isArray = false;
  mutable TypeSpec type;  // found before the program runs
};

// A Sub or a Function of the script.
struct Routine {
  std::string name;
  Position position;
  bool isFunction = false;
  std::vector<Parameter> parameters;
  std::string resultType;  // Function
  bool resultIsArray = false;
  mutable TypeSpec result;
  Block body;
  mutable std::uint32_t variables = 0;  // the frame of its parameters and outermost variables
};

struct Program {
  Block statements;
  std::vector<std::unique_ptr<Routine>> routines;
};

}  // namespace orvane::script
