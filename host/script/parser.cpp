#include "host/script/parser.h"

#include <algorithm>
#include <cctype>

#include "host/script/lexer.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

constexpr std::string_view kKeywords[] = {
    "and", "as", "call", "dim", "else", "elseif", "end", "exit", "false", "for", "if", "mod", "new", "next",
    "nil", "not", "or", "print", "step", "then", "to", "true", "wend", "while", "xor",
};

// How each operator is written (words in lower case).
constexpr std::string_view operatorText(Operator op) {
  switch (op) {
    case Operator::Or: return "or";
    case Operator::Xor: return "xor";
    case Operator::And: return "and";
    case Operator::Not: return "not";
    case Operator::Equal: return "=";
    case Operator::NotEqual: return "<>";
    case Operator::Less: return "<";
    case Operator::Greater: return ">";
    case Operator::LessOrEqual: return "<=";
    case Operator::GreaterOrEqual: return ">=";
    case Operator::Add: return "+";
    case Operator::Subtract: case Operator::Negate: return "-";
    case Operator::Modulo: return "mod";
    case Operator::IntegerDivide: return "\\";
    case Operator::Multiply: return "*";
    case Operator::Divide: return "/";
    case Operator::None: break;
  }
  return "";
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, bool valuesAsStatements)
      : tokens_(std::move(tokens)), valuesAsStatements_(valuesAsStatements) {}

  Program program() {
    Program result;
    result.statements = block({}, nullptr);
    return result;
  }

 private:
  // ---- tokens ----
  const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(index_ + ahead, tokens_.size() - 1)]; }
  const Token& next() {
    const Token& token = tokens_[index_];
    if (index_ + 1 < tokens_.size()) index_++;
    return token;
  }
  bool isWord(const Token& token, std::string_view word) const {
    return token.kind == TokenKind::Identifier && lowerCase(token.text) == word;
  }
  bool isSymbol(const Token& token, std::string_view symbol) const {
    return token.kind == TokenKind::Symbol && token.text == symbol;
  }
  bool atLineEnd() const { return peek().kind == TokenKind::EndOfLine || peek().kind == TokenKind::EndOfInput; }
  bool acceptWord(std::string_view word) {
    if (!isWord(peek(), word)) return false;
    next();
    return true;
  }
  bool acceptSymbol(std::string_view symbol) {
    if (!isSymbol(peek(), symbol)) return false;
    next();
    return true;
  }
  static std::string describe(const Token& token) {
    switch (token.kind) {
      case TokenKind::EndOfLine: return "the end of the line";
      case TokenKind::EndOfInput: return "the end of the script";
      case TokenKind::String: return "a string";
      case TokenKind::Integer: return "the number " + token.text;
      default: return "'" + token.text + "'";
    }
  }
  [[noreturn]] void fail(const Token& at, const std::string& reason) { throw ScriptError(at.position, reason); }
  [[noreturn]] void expected(const std::string& what) { fail(peek(), "expected " + what + ", found " + describe(peek())); }
  void expectWord(std::string_view word, const std::string& display) {
    if (!acceptWord(word)) expected(display);
  }
  void expectSymbol(std::string_view symbol) {
    if (!acceptSymbol(symbol)) expected("'" + std::string(symbol) + "'");
  }
  void expectLineEnd() {
    if (!atLineEnd()) expected("the end of the line");
    if (peek().kind == TokenKind::EndOfLine) next();
  }
  std::string name(const std::string& what) {
    if (peek().kind != TokenKind::Identifier || isKeyword(peek().text)) expected(what);
    return next().text;
  }

  // ---- statements ----

  // Statements up to a line that starts with one of `terminators` (left unread).
  // `opener` is the statement the block belongs to, for the message when the input ends.
  Block block(std::initializer_list<std::string_view> terminators, const Token* opener) {
    Nesting nesting(*this, peek());
    Block statements;
    for (;;) {
      while (peek().kind == TokenKind::EndOfLine) next();
      if (peek().kind == TokenKind::EndOfInput) {
        if (opener == nullptr) return statements;
        throw ScriptError(opener->position,
                          "this " + opener->text + " is not closed: " + closing(*opener) + " is missing", true);
      }
      for (std::string_view word : terminators)
        if (isWord(peek(), word)) return statements;
      if (opener == nullptr) {
        for (std::string_view stray : {"end", "else", "elseif", "next", "wend"})
          if (isWord(peek(), stray)) fail(peek(), describe(peek()) + " without a matching statement before it");
      }
      statements.push_back(statement());
      expectLineEnd();
    }
  }
  std::string closing(const Token& opener) const {
    const std::string word = lowerCase(opener.text);
    if (word == "if") return "End If";
    if (word == "for") return "Next";
    return "Wend";
  }

  StatementPtr make(StatementKind kind, const Token& at) {
    auto statement = std::make_unique<Statement>();
    statement->kind = kind;
    statement->position = at.position;
    return statement;
  }

  StatementPtr statement() {
    const Token& first = peek();
    if (isWord(first, "dim")) return dim();
    if (isWord(first, "if")) return ifStatement();
    if (isWord(first, "for")) return forStatement();
    if (isWord(first, "while")) return whileStatement();
    if (isWord(first, "exit")) return exitStatement();
    if (isWord(first, "print") || isSymbol(first, "?")) return print();
    if (isWord(first, "call")) {
      next();
      auto call = callOrAssignment();
      if (call->kind != StatementKind::Call) fail(first, "Call must be followed by a method call");
      return call;
    }
    if (valuesAsStatements_) return valueOrStatement();
    return callOrAssignment();
  }

  // At the prompt a line may be a value alone ("1+2"), shown when it runs.
  StatementPtr valueOrStatement() {
    const std::size_t start = index_;
    try {
      StatementPtr statement = callOrAssignment();
      if (atLineEnd() || isWord(peek(), "else")) return statement;
    } catch (const ScriptError&) {
    }
    index_ = start;
    auto result = make(StatementKind::Call, peek());
    result->value = expression();
    return result;
  }

  StatementPtr dim() {
    auto result = make(StatementKind::Dim, next());
    do {
      result->namePositions.push_back(peek().position);
      result->names.push_back(name("a variable name after Dim"));
    } while (acceptSymbol(","));
    expectWord("as", "As and a type");
    result->isNew = acceptWord("new");
    const Token& typeToken = peek();
    result->typeName = name("a type name");
    if (result->isNew) {
      if (result->names.size() != 1) fail(typeToken, "As New declares one variable at a time");
      result->value = newExpression(typeToken, result->typeName);
    } else if (acceptSymbol("=")) {
      if (result->names.size() != 1) fail(peek(), "a value can be given to one variable at a time");
      result->value = expression();
    }
    return result;
  }

  StatementPtr ifStatement() {
    const Token& opener = next();
    auto result = make(StatementKind::If, opener);
    ConditionalBlock first;
    first.condition = expression();
    expectWord("then", "Then");
    if (!atLineEnd()) {
      // One line: If c Then statement [Else statement]
      first.body.push_back(statement());
      result->branches.push_back(std::move(first));
      if (acceptWord("else")) {
        result->hasElse = true;
        result->elseBody.push_back(statement());
      }
      return result;
    }
    first.body = block({"elseif", "else", "end"}, &opener);
    result->branches.push_back(std::move(first));
    for (;;) {
      if (acceptWord("elseif")) {
        if (result->hasElse) fail(tokens_[index_ - 1], "ElseIf after Else");
        ConditionalBlock branch;
        branch.condition = expression();
        expectWord("then", "Then");
        branch.body = block({"elseif", "else", "end"}, &opener);
        result->branches.push_back(std::move(branch));
      } else if (acceptWord("else")) {
        if (result->hasElse) fail(tokens_[index_ - 1], "a second Else in one If");
        result->hasElse = true;
        result->elseBody = block({"elseif", "else", "end"}, &opener);
      } else {
        expectWord("end", "End If");
        expectWord("if", "If after End");
        return result;
      }
    }
  }

  StatementPtr forStatement() {
    const Token& opener = next();
    auto result = make(StatementKind::For, opener);
    result->loopVariable = name("the loop variable after For");
    if (acceptWord("as")) {
      const Token& type = peek();
      if (lowerCase(name("Integer")) != "integer") fail(type, "a For loop counts with an Integer");
      result->declaresLoopVariable = true;
    }
    expectSymbol("=");
    result->value = expression();
    expectWord("to", "To");
    result->limit = expression();
    if (acceptWord("step")) result->step = expression();
    loops_.push_back("for");
    result->body = block({"next"}, &opener);
    loops_.pop_back();
    next();
    if (!atLineEnd()) {
      const Token& named = peek();
      if (lowerCase(name("the loop variable after Next")) != lowerCase(result->loopVariable))
        fail(named, "Next " + named.text + " does not match For " + result->loopVariable);
    }
    return result;
  }

  StatementPtr whileStatement() {
    const Token& opener = next();
    auto result = make(StatementKind::While, opener);
    result->value = expression();
    loops_.push_back("while");
    result->body = block({"wend"}, &opener);
    loops_.pop_back();
    next();
    return result;
  }

  StatementPtr exitStatement() {
    const Token& at = next();
    auto result = make(StatementKind::Exit, at);
    if (acceptWord("for")) result->exitKind = "for";
    else if (acceptWord("while")) result->exitKind = "while";
    if (!result->exitKind.empty() && std::find(loops_.begin(), loops_.end(), result->exitKind) == loops_.end())
      fail(at, "Exit " + std::string(result->exitKind == "for" ? "For" : "While") + " outside such a loop");
    return result;
  }

  StatementPtr print() {
    auto result = make(StatementKind::Print, next());
    if (atLineEnd() || isWord(peek(), "else")) return result;
    do result->values.push_back(expression());
    while (acceptSymbol(","));
    return result;
  }

  StatementPtr callOrAssignment() {
    const Token& first = peek();
    ExpressionPtr target = postfix();
    if (acceptSymbol("=")) {
      if (target->kind != ExpressionKind::Name && target->kind != ExpressionKind::Member)
        fail(first, "only a variable or a member can be assigned");
      auto result = make(StatementKind::Assign, first);
      result->target = std::move(target);
      result->value = expression();
      return result;
    }
    auto result = make(StatementKind::Call, first);
    const bool callable = target->kind == ExpressionKind::Member || target->kind == ExpressionKind::Call ||
                          target->kind == ExpressionKind::Name;
    if (!callable) fail(first, "this is a value, not a statement");
    if (!target->hasParentheses && !atLineEnd() && !isWord(peek(), "else")) {
      // A method called as a statement may take its arguments without parentheses.
      if (target->kind == ExpressionKind::Name) {
        target->kind = ExpressionKind::Call;
      }
      target->hasParentheses = true;
      do target->arguments.push_back(expression());
      while (acceptSymbol(","));
    }
    result->value = std::move(target);
    return result;
  }

  // ---- expressions, lowest precedence first ----

  ExpressionPtr binary(Operator op, const Token& at, ExpressionPtr left, ExpressionPtr right) {
    auto result = std::make_unique<Expression>();
    result->kind = ExpressionKind::Binary;
    result->position = at.position;
    result->op = op;
    result->text = operatorText(op);
    result->left = std::move(left);
    result->right = std::move(right);
    return result;
  }

  template <class Next>
  ExpressionPtr level(std::initializer_list<Operator> operators, Next higher) {
    ExpressionPtr left = (this->*higher)();
    for (;;) {
      const Token& at = peek();
      Operator matched = Operator::None;
      for (Operator op : operators) {
        const std::string_view text = operatorText(op);
        const bool word = std::isalpha(static_cast<unsigned char>(text[0]));
        if (word ? isWord(at, text) : isSymbol(at, text)) matched = op;
      }
      if (matched == Operator::None) return left;
      next();
      left = binary(matched, at, std::move(left), (this->*higher)());
    }
  }

  // Deeper nesting than any real script needs is refused before it can exhaust the stack.
  static constexpr int kDeepestNesting = 200;
  struct Nesting {
    Parser& parser;
    explicit Nesting(Parser& p, const Token& at) : parser(p) {
      if (++parser.depth_ > kDeepestNesting) parser.fail(at, "nested too deeply");
    }
    ~Nesting() { parser.depth_--; }
  };

  ExpressionPtr expression() {
    Nesting nesting(*this, peek());
    return level({Operator::Or, Operator::Xor}, &Parser::conjunction);
  }
  ExpressionPtr conjunction() { return level({Operator::And}, &Parser::negation); }
  ExpressionPtr negation() {
    Nesting nesting(*this, peek());
    if (isWord(peek(), operatorText(Operator::Not))) return unary(Operator::Not, &Parser::negation);
    return comparison();
  }
  ExpressionPtr comparison() {
    return level({Operator::Equal, Operator::NotEqual, Operator::Less, Operator::Greater, Operator::LessOrEqual,
                  Operator::GreaterOrEqual},
                 &Parser::additive);
  }
  ExpressionPtr additive() { return level({Operator::Add, Operator::Subtract}, &Parser::modulo); }
  ExpressionPtr modulo() { return level({Operator::Modulo}, &Parser::integerDivision); }
  ExpressionPtr integerDivision() { return level({Operator::IntegerDivide}, &Parser::multiplicative); }
  ExpressionPtr multiplicative() { return level({Operator::Multiply, Operator::Divide}, &Parser::sign); }
  ExpressionPtr sign() {
    Nesting nesting(*this, peek());
    if (isSymbol(peek(), operatorText(Operator::Negate))) return unary(Operator::Negate, &Parser::sign);
    if (isSymbol(peek(), "+")) {
      next();
      return sign();
    }
    return postfix();
  }
  ExpressionPtr unary(Operator op, ExpressionPtr (Parser::*operand)()) {
    const Token& at = next();
    auto result = std::make_unique<Expression>();
    result->kind = ExpressionKind::Unary;
    result->position = at.position;
    result->op = op;
    result->text = operatorText(op);
    result->left = (this->*operand)();
    return result;
  }

  void argumentList(Expression& call) {
    call.hasParentheses = true;
    next();  // (
    if (acceptSymbol(")")) return;
    do call.arguments.push_back(expression());
    while (acceptSymbol(","));
    expectSymbol(")");
  }

  ExpressionPtr postfix() {
    ExpressionPtr result = primary();
    while (isSymbol(peek(), ".")) {
      next();
      const Token& member = peek();
      if (member.kind != TokenKind::Identifier) expected("a member name after '.'");
      next();
      auto access = std::make_unique<Expression>();
      access->kind = ExpressionKind::Member;
      access->position = member.position;
      access->text = member.text;
      access->object = std::move(result);
      if (isSymbol(peek(), "(")) argumentList(*access);
      result = std::move(access);
    }
    return result;
  }

  ExpressionPtr newExpression(const Token& at, const std::string& typeName) {
    auto result = std::make_unique<Expression>();
    result->kind = ExpressionKind::New;
    result->position = at.position;
    result->text = typeName;
    if (isSymbol(peek(), "(")) argumentList(*result);
    return result;
  }

  ExpressionPtr primary() {
    const Token& token = peek();
    auto result = std::make_unique<Expression>();
    result->position = token.position;
    switch (token.kind) {
      case TokenKind::Integer:
        result->kind = ExpressionKind::Integer;
        result->value = next().value;
        return result;
      case TokenKind::String:
        result->kind = ExpressionKind::String;
        result->text = next().text;
        return result;
      case TokenKind::Identifier:
        break;
      default:
        if (acceptSymbol("(")) {
          ExpressionPtr inner = expression();
          expectSymbol(")");
          return inner;
        }
        expected("a value");
    }
    const std::string word = lowerCase(token.text);
    if (word == "true" || word == "false") {
      next();
      result->kind = ExpressionKind::Integer;
      result->value = word == "true" ? -1 : 0;
      return result;
    }
    if (word == "new") {
      next();
      const Token& type = peek();
      const std::string typeName = name("a type name after New");
      return newExpression(type, typeName);
    }
    if (word == "nil") {
      next();
      result->kind = ExpressionKind::Name;
      result->text = "Nil";
      return result;
    }
    if (isKeyword(word)) expected("a value");
    result->kind = ExpressionKind::Name;
    result->text = next().text;
    if (isSymbol(peek(), "(")) {
      result->kind = ExpressionKind::Call;
      argumentList(*result);
    }
    return result;
  }

  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::vector<std::string> loops_;
  int depth_ = 0;
  bool valuesAsStatements_;
};

}  // namespace

bool isKeyword(std::string_view word) {
  const std::string lowered = lowerCase(word);
  return std::find(std::begin(kKeywords), std::end(kKeywords), lowered) != std::end(kKeywords);
}

Program parseProgram(std::string_view source, const std::string& fileName) {
  return Parser(tokenize(source, fileName), false).program();
}

Program parsePromptInput(std::string_view source, const std::string& fileName) {
  return Parser(tokenize(source, fileName), true).program();
}

}  // namespace orvane::script
