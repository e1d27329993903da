/*
 * Builds a program tree from source text by recursive descent over a vector of tokens. The two
 * entry functions tokenize, then ask a fresh Parser for its program: block() gathers statements, a
 * statement that has a body reads its header and calls block() again, and values go down a chain
 * of precedence levels from expression() to primary(). block() leaves the word that ended it
 * unread, so the caller must consume it and check what follows. loops_ and routineKind_ hold what
 * surrounds the current token, and Return, Exit and Continue are judged by them during the parse.
 * An error confined to a simple line is gathered and the parse goes on; another one ends it.
 */
#include "host/script/parser.h"

#include <algorithm>
#include <cctype>

#include "host/script/lexer.h"
#include "host/script/script_error.h"
#include "host/script/words.h"

namespace orvane::script {
namespace {

// Words that name() refuses, so none of them can name a variable, parameter, routine or type. The
// entries must stay in lower case, because isKeyword() lowers only the word it is asked about. A
// new statement or operator word belongs here too, or scripts could declare a variable of that
// name.
constexpr std::string_view kKeywords[] = {
    "and",  "as",   "byref",  "byval", "call", "case",  "const", "continue", "dim",   "do",     "downto",
    "each", "else", "elseif", "end",   "exit", "false", "for",   "function", "if",    "in",     "is",
    "loop", "mod",  "new",    "next",  "nil",  "not",   "or",    "print",    "redim", "return", "select",
    "step", "sub",  "then",   "to",    "true", "until", "wend",  "while",    "xor",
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
    // Both are written the same; the place decides which is meant. additive() looks for it after
    // an operand, sign() before one.
    case Operator::Subtract:
    case Operator::Negate: return "-";
    case Operator::Modulo: return "mod";
    case Operator::IntegerDivide: return "\\";
    case Operator::Multiply: return "*";
    case Operator::Divide: return "/";
    case Operator::Power: return "^";
    // None has no text. level() looks at the first character of an operator's text, so None must
    // not be put in an operator list.
    case Operator::None: break;
  }
  return "";
}

// A cursor over the tokens plus the context of the place it has reached. The accept functions move
// the cursor only on a match, so alternatives can be tried one after another; the expect functions
// throw instead when there is no match.
class Parser {
 public:
  // The token vector must not be empty, since peek() clamps to its last element. isVariable is
  // kept as a pointer, so the function must outlive the parser; it may be null.
  Parser(std::vector<Token> tokens, bool valuesAsStatements, const std::function<bool(std::string_view)>* isVariable)
      : tokens_(std::move(tokens)), valuesAsStatements_(valuesAsStatements), isVariable_(isVariable) {}

  Program program() {
    Program result;
    try {
      result.statements = block({}, nullptr);
    } catch (const ScriptError& error) {
      // The error that ended the parse comes after those it went on after.
      errors_.add(error);
    }
    // block() puts Subs and Functions here as it meets them, so they do not appear among the
    // top-level statements and a call may stand above the routine it names.
    result.routines = std::move(routines_);
    errors_.throwAll();
    return result;
  }

 private:
  // ---- tokens ----
  const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(index_ + ahead, tokens_.size() - 1)]; }
  // The cursor stops on the last token instead of running past it, so reading on at the end gives
  // that token again. The returned reference stays valid while the parser lives, because tokens_
  // is not changed after construction.
  const Token& next() {
    const Token& token = tokens_[index_];
    if (index_ + 1 < tokens_.size()) index_++;
    return token;
  }
  // Only the token's text is lowered, so `word` must be given in lower case. The check of the kind
  // keeps a string literal "if" from being taken for the keyword.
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
      case TokenKind::Integer:
      case TokenKind::Double: return "the number " + token.text;
      default: return "'" + token.text + "'";
    }
  }
  [[noreturn]] void fail(const Token& at, const std::string& reason) { throw ScriptError(at.position, reason); }
  [[noreturn]] void expected(const std::string& what) {
    fail(peek(), "expected " + what + ", found " + describe(peek()));
  }
  void expectWord(std::string_view word, const std::string& display) {
    if (!acceptWord(word)) expected(display);
  }
  void expectSymbol(std::string_view symbol) {
    if (!acceptSymbol(symbol)) expected("'" + std::string(symbol) + "'");
  }
  // The end of the input counts as a line's end but stays unread, so that block() still finds it
  // and can report a statement that was not closed.
  void expectLineEnd() {
    if (!atLineEnd()) expected("the end of the line");
    if (peek().kind == TokenKind::EndOfLine) next();
  }
  // Reads an identifier that is not a keyword. Names after a dot do not come through here:
  // postfix() takes any identifier there, so a member may be called Next although a variable may
  // not.
  std::string name(const std::string& what) {
    if (peek().kind != TokenKind::Identifier || isKeyword(peek().text)) expected(what);
    return next().text;
  }

  // ---- statements ----

  // Statements up to a line that starts with one of `terminators` (left unread).
  // `opener` is the statement the block belongs to, for the message when the input ends.
  Block block(std::initializer_list<std::string_view> terminators, const Token* opener) {
    // Counts this block against the nesting limit, which blocks and expressions share.
    Nesting nesting(*this, peek());
    Block statements;
    for (;;) {
      while (peek().kind == TokenKind::EndOfLine) next();
      // Only the top level has no opener, and only there is the end of the input a proper end.
      // Elsewhere the error is placed at the opening statement, not at the last line, where
      // nothing useful could be seen.
      if (peek().kind == TokenKind::EndOfInput) {
        if (opener == nullptr) return statements;
        throw ScriptError(opener->position,
                          "this " + opener->text + " is not closed: " + closing(*opener) + " is missing", true);
      }
      // Only the first word is compared: an If body stops at "End Sub" as well as at "End If", and
      // ifStatement() then reports the missing If after End.
      for (std::string_view word : terminators)
        if (isWord(peek(), word)) return statements;
      if (opener == nullptr) {
        // The top level has no terminators, so one of these words at the start of a line here
        // closes or continues nothing.
        for (std::string_view stray : {"end", "else", "elseif", "next", "wend", "loop", "case"})
          if (isWord(peek(), stray)) fail(peek(), describe(peek()) + " without a matching statement before it");
        if (isWord(peek(), "sub") || isWord(peek(), "function")) {
          // Routines are read only at the top level. They therefore cannot nest, and a single
          // routineKind_ is enough to know which one is being read.
          routines_.push_back(routine());
          expectLineEnd();
          continue;
        }
      }
      if (isWord(peek(), "sub") || isWord(peek(), "function"))
        fail(peek(), "a " + peek().text + " is defined at the top level of the script, not inside a block");
      simpleStatement(statements);
    }
  }
  // A statement of one line that is not right is noted, and the parse goes
  // on with the next line, so that one run shows the errors of many lines.
  // One that opens a block, or spans lines, ends the parse: what follows it
  // could not be read as meant.
  void simpleStatement(Block& statements) {
    const Token& first = peek();
    const int line = first.position.line;
    bool opensBlock = false;
    // These statements may span lines, so their errors are not caught here. A one-line If is among
    // them, as it cannot be told from a block If by its first word.
    for (std::string_view word : {"if", "for", "while", "do", "select"}) opensBlock = opensBlock || isWord(first, word);
    if (opensBlock) {
      statements.push_back(statement());
      expectLineEnd();
      return;
    }
    // Nothing tried here pushes to loops_: the statements that do start with a word from the list
    // above. An error caught here thus leaves the loop context as it was.
    try {
      statements.push_back(statement());
      expectLineEnd();
    } catch (const ScriptError& error) {
      // An error placed on a later line means the statement did not stay on its own, so the next
      // line is no sure place to resume. After a noted error the line's end is left unread for
      // block() to skip.
      if (error.incomplete() || error.where().line != line) throw;
      errors_.add(error);
      while (!atLineEnd()) next();
    }
  }
  // The word that should have closed a statement, for the message. While is what remains after the
  // others, hence Wend at the end.
  std::string closing(const Token& opener) const {
    const std::string word = lowerCase(opener.text);
    if (word == "if") return "End If";
    if (word == "for") return "Next";
    if (word == "do") return "Loop";
    if (word == "select") return "End Select";
    if (word == "sub") return "End Sub";
    if (word == "function") return "End Function";
    return "Wend";
  }

  StatementPtr make(StatementKind kind, const Token& at) {
    auto statement = std::make_unique<Statement>();
    statement->kind = kind;
    statement->position = at.position;
    return statement;
  }

  // Reads one statement but not the line's end. simpleStatement() asks for that, while
  // ifStatement() may find an Else after the statement of a one-line If.
  StatementPtr statement() {
    const Token& first = peek();
    if (isWord(first, "dim")) return dim();
    if (isWord(first, "const")) return constStatement();
    if (isWord(first, "redim")) return redim();
    if (isWord(first, "select")) return selectStatement();
    if (isWord(first, "do")) return doStatement();
    if (isWord(first, "continue")) return continueStatement();
    if (isWord(first, "return")) return returnStatement();
    if (isWord(first, "if")) return ifStatement();
    if (isWord(first, "for")) return forStatement();
    if (isWord(first, "while")) return whileStatement();
    if (isWord(first, "exit")) return exitStatement();
    if (isWord(first, "print") || isSymbol(first, "?")) return print();
    if (isWord(first, "call")) {
      next();
      auto call = callOrAssignment();
      // "Call x = 1" is read as an assignment and refused here.
      if (call->kind != StatementKind::Call) fail(first, "Call must be followed by a method call");
      return call;
    }
    if (valuesAsStatements_) return valueOrStatement();
    return callOrAssignment();
  }

  // At the prompt a line may be a value alone ("1+2"), shown when it runs.
  StatementPtr valueOrStatement() {
    // First tries the line as a statement and keeps it only if it reaches the line's end or an
    // Else; otherwise goes back to the start and reads it as a value. "1+2" fails as a statement
    // because 1 cannot be called, and becomes a Call statement holding the sum. Without the
    // variable test, "n - 1" would succeed as a call of n with the argument -1.
    const std::size_t start = index_;
    // A variable followed by anything but = is the start of a value: "n - 1".
    const bool variableFirst = peek().kind == TokenKind::Identifier && isVariable_ != nullptr && *isVariable_ &&
                               (*isVariable_)(peek().text) && !isSymbol(peek(1), "=") && !isSymbol(peek(1), ".") &&
                               !isSymbol(peek(1), "(");
    if (!variableFirst) {
      try {
        StatementPtr statement = callOrAssignment();
        if (atLineEnd() || isWord(peek(), "else")) return statement;
      } catch (const ScriptError&) {}
    }
    // Going back is just a matter of the cursor, since the tokens are unchanged and the half-built
    // nodes are already released. The first attempt's error is dropped; if the value fails too,
    // its error is the one reported.
    index_ = start;
    auto result = make(StatementKind::Call, peek());
    result->value = expression();
    return result;
  }

  // (10) or (): an array's upper bound, for Dim and Redim.
  void arrayBound(Statement& statement) {
    // The opening parenthesis is already read. For () arraySize stays null, which tells an array
    // without a bound from one with a bound.
    statement.isArray = true;
    if (acceptSymbol(")")) return;
    statement.arraySize = expression();
    expectSymbol(")");
  }

  // Handles "Dim a, b As T", "Dim a(10) As T", "Dim a As T = value" and "Dim a As New
  // T(arguments)". names and namePositions grow together, so an index into one fits the other.
  StatementPtr dim() {
    auto result = make(StatementKind::Dim, next());
    do {
      result->namePositions.push_back(peek().position);
      result->names.push_back(name("a variable name after Dim"));
      if (acceptSymbol("(")) {
        // The token before the cursor is the parenthesis just accepted, so the error points at it.
        // "Dim a, b(3) As Integer" ends here; "Dim a(3), b As Integer" leaves the loop by the
        // break and fails at the missing As.
        if (result->names.size() != 1) fail(tokens_[index_ - 1], "an array is declared one at a time");
        arrayBound(*result);
        break;
      }
    } while (acceptSymbol(","));
    expectWord("as", "As and a type");
    if (result->isArray && isWord(peek(), "new")) fail(peek(), "an array holds no New object of its own");
    result->isNew = acceptWord("new");
    const Token& typeToken = peek();
    result->typeName = name("a type name");
    if (result->isNew) {
      if (result->names.size() != 1) fail(typeToken, "As New declares one variable at a time");
      // The New expression becomes the initial value, built from the type name already read, so
      // "Dim x As New T(1)" gives the same kind of value as "= New T(1)".
      result->value = newExpression(typeToken, result->typeName);
    } else if (acceptSymbol("=")) {
      if (result->names.size() != 1) fail(peek(), "a value can be given to one variable at a time");
      result->value = expression();
    }
    return result;
  }

  // A constant is a Dim statement marked isConst. Its value is required, its type is not: typeName
  // stays empty when no As is written.
  StatementPtr constStatement() {
    auto result = make(StatementKind::Dim, next());
    result->isConst = true;
    result->namePositions.push_back(peek().position);
    result->names.push_back(name("a name after Const"));
    if (acceptWord("as")) result->typeName = name("a type name");
    expectSymbol("=");
    result->value = expression();
    return result;
  }

  // The target is a plain name made into a Name expression by hand, since postfix() would take the
  // parentheses as an argument list. No type is read.
  StatementPtr redim() {
    auto result = make(StatementKind::Redim, next());
    const Token& named = peek();
    auto target = std::make_unique<Expression>();
    target->kind = ExpressionKind::Name;
    target->position = named.position;
    target->text = name("an array after Redim");
    result->target = std::move(target);
    expectSymbol("(");
    arrayBound(*result);
    return result;
  }

  StatementPtr returnStatement() {
    const Token& at = next();
    auto result = make(StatementKind::Return, at);
    if (routineKind_.empty()) fail(at, "Return outside a Sub or Function");
    // An Else here belongs to a one-line If around this Return, as in "If c Then Return Else Print
    // 1", so it ends the statement just as the line's end does.
    if (!atLineEnd() && !isWord(peek(), "else")) {
      if (routineKind_ == "sub") fail(at, "a Sub returns no value: Return alone, or make it a Function");
      result->value = expression();
    } else if (routineKind_ == "function") {
      fail(at, "Return in a Function needs a value");
    }
    return result;
  }

  // Reads the branches in source order. After Case Else the loop goes round once more, so that a
  // further Case gets its own message and End Select is consumed in one place.
  StatementPtr selectStatement() {
    const Token& opener = next();
    expectWord("case", "Case after Select");
    auto result = make(StatementKind::Select, opener);
    result->value = expression();
    expectLineEnd();
    while (peek().kind == TokenKind::EndOfLine) next();
    for (;;) {
      // Between branches no block() is running, so the end of the input must be caught here as
      // well.
      if (peek().kind == TokenKind::EndOfInput)
        throw ScriptError(opener.position, "this Select is not closed: End Select is missing", true);
      if (acceptWord("end")) {
        expectWord("select", "Select after End");
        return result;
      }
      if (!isWord(peek(), "case")) expected("Case or End Select");
      const Token& caseToken = next();
      if (result->hasElse) fail(caseToken, "a Case after Case Else");
      if (acceptWord("else")) {
        result->hasElse = true;
        result->elseBody = block({"case", "end"}, &opener);
        continue;
      }
      CaseBlock branch;
      // The tests of one Case, parted by commas: "Case 1, 3 To 5, Is > 9" gives a plain value, a
      // range and a comparison. expression() stops before To by itself, as To is not an operator.
      do {
        CaseTest test;
        if (acceptWord("is")) {
          test.kind = CaseTest::Kind::Is;
          test.op = Operator::None;
          // The whole text of the symbol is compared, so "<" does not match a token "<=" and the
          // order of this list does not matter. The token is only looked at here and read
          // afterwards.
          for (Operator op : {Operator::Equal, Operator::NotEqual, Operator::Less, Operator::Greater,
                              Operator::LessOrEqual, Operator::GreaterOrEqual})
            if (isSymbol(peek(), operatorText(op))) test.op = op;
          if (test.op == Operator::None) expected("a comparison after Is");
          next();
          test.first = expression();
        } else {
          test.first = expression();
          if (acceptWord("to")) {
            test.kind = CaseTest::Kind::Range;
            test.second = expression();
          }
        }
        branch.tests.push_back(std::move(test));
      } while (acceptSymbol(","));
      branch.body = block({"case", "end"}, &opener);
      result->cases.push_back(std::move(branch));
    }
  }

  // A condition at the top goes into value, one at the bottom into limit, and the two flags tell
  // Until from While. With neither condition both stay null.
  StatementPtr doStatement() {
    const Token& opener = next();
    auto result = make(StatementKind::Do, opener);
    if (isWord(peek(), "until") || isWord(peek(), "while")) {
      result->topUntil = isWord(next(), "until");
      result->value = expression();
    }
    // The loop is listed only while its body is read, so an Exit or Continue after Loop no longer
    // counts as inside it.
    loops_.push_back("do");
    result->body = block({"loop"}, &opener);
    loops_.pop_back();
    const Token& loop = next();
    if (isWord(peek(), "until") || isWord(peek(), "while")) {
      if (result->value) fail(loop, "a Do loop has its condition at the top or at the bottom, not both");
      result->bottomUntil = isWord(next(), "until");
      result->limit = expression();
    }
    return result;
  }

  // Plain Continue leaves exitKind empty and needs just some loop around it. With a kind, a loop
  // of that kind may be further out: Continue For is accepted in a While inside a For.
  StatementPtr continueStatement() {
    const Token& at = next();
    auto result = make(StatementKind::Continue, at);
    for (std::string_view kind : {"for", "while", "do"})
      if (acceptWord(kind)) result->exitKind = kind;
    if (loops_.empty()) fail(at, "Continue outside a loop");
    if (!result->exitKind.empty() && std::find(loops_.begin(), loops_.end(), result->exitKind) == loops_.end())
      fail(at, "Continue " + tokens_[index_ - 1].text + " outside such a loop");
    return result;
  }

  // Sub Name(parameters) ... End Sub, Function Name(parameters) As Type ... End Function
  std::unique_ptr<Routine> routine() {
    const Token& opener = next();
    auto result = std::make_unique<Routine>();
    result->isFunction = isWord(opener, "function");
    result->position = peek().position;
    result->name = name(std::string("a name after ") + (result->isFunction ? "Function" : "Sub"));
    // "Sub A", "Sub A()" and "Sub A(x As Integer)" are all accepted: the second test consumes the
    // closing parenthesis of an empty list and so skips the parameters.
    if (acceptSymbol("(") && !acceptSymbol(")")) {
      do {
        Parameter parameter;
        // ByVal is read and leaves no mark, because a parameter is by value unless byRef is set.
        if (acceptWord("byref")) parameter.byRef = true;
        else acceptWord("byval");
        parameter.position = peek().position;
        parameter.name = name("a parameter name");
        if (acceptSymbol("(")) {
          expectSymbol(")");
          parameter.isArray = true;
        }
        expectWord("as", "As and the parameter's type");
        parameter.typeName = name("a type name");
        result->parameters.push_back(std::move(parameter));
      } while (acceptSymbol(","));
      expectSymbol(")");
    }
    if (result->isFunction) {
      expectWord("as", "As and the type the Function returns");
      result->resultType = name("a type name");
      if (acceptSymbol("(")) {
        expectSymbol(")");
        result->resultIsArray = true;
      }
    }
    expectLineEnd();
    // Must be set before the body is read, since Return and Exit in it are checked as they are
    // parsed, and cleared afterwards so that top-level code is not taken for part of the routine.
    routineKind_ = result->isFunction ? "function" : "sub";
    std::vector<std::string> outerLoops;
    // The body starts with an empty list of loops, so Exit and Continue in it can name only loops
    // of the routine itself.
    std::swap(outerLoops, loops_);
    result->body = block({"end"}, &opener);
    std::swap(outerLoops, loops_);
    routineKind_.clear();
    // block() returned at "end" without reading it. The word after it must fit the opener: "End
    // Sub" does not close a Function.
    next();  // End
    expectWord(result->isFunction ? "function" : "sub", result->isFunction ? "Function after End" : "Sub after End");
    return result;
  }

  StatementPtr ifStatement() {
    const Token& opener = next();
    auto result = make(StatementKind::If, opener);
    ConditionalBlock first;
    first.condition = expression();
    expectWord("then", "Then");
    // What follows Then decides the form: something on the same line means a one-line If, which
    // takes no End If; nothing means a block.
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
    // An Else body also stops at ElseIf and Else, as all three bodies share these terminators.
    // That lets the loop below name the mistake instead of failing on a word no statement starts
    // with.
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
    if (acceptWord("each")) return forEachStatement(opener);
    auto result = make(StatementKind::For, opener);
    result->loopVariable = name("the loop variable after For");
    // With As the loop declares its own variable, as in "For i As Integer = 1 To 9 Step 2";
    // without it typeName stays empty.
    if (acceptWord("as")) {
      const Token& type = peek();
      result->typeName = name("Integer, Single or Double");
      const std::string word = lowerCase(result->typeName);
      if (word != "integer" && word != "single" && word != "double")
        fail(type, "a For loop counts with an Integer, a Single or a Double");
      result->declaresLoopVariable = true;
    }
    expectSymbol("=");
    result->value = expression();
    if (acceptWord("downto")) result->countsDown = true;
    else expectWord("to", "To or DownTo");
    result->limit = expression();
    // step stays null when none is written. The direction comes from To or DownTo, kept in
    // countsDown.
    if (acceptWord("step")) result->step = expression();
    forBody(*result, opener, "For");
    return result;
  }

  // For Each x [As Type] In array ... Next
  StatementPtr forEachStatement(const Token& opener) {
    auto result = make(StatementKind::ForEach, opener);
    result->loopVariable = name("the loop variable after For Each");
    if (acceptWord("as")) {
      result->typeName = name("a type name");
      result->declaresLoopVariable = true;
    }
    expectWord("in", "In and an array");
    result->value = expression();
    forBody(*result, opener, "For Each");
    return result;
  }

  // The body of a For or For Each loop, up to its Next and the loop variable
  // it may name, which must be the loop's own.
  void forBody(Statement& loop, const Token& opener, const std::string& header) {
    // For Each is listed as "for" too, so Exit For and Continue For work in both kinds.
    loops_.push_back("for");
    loop.body = block({"next"}, &opener);
    loops_.pop_back();
    next();
    if (!atLineEnd()) {
      const Token& named = peek();
      // Names are compared without regard to case: "Next I" closes "For i". The name is optional,
      // and Next alone closes the innermost For.
      if (lowerCase(name("the loop variable after Next")) != lowerCase(loop.loopVariable))
        fail(named, "Next " + named.text + " does not match " + header + " " + loop.loopVariable);
    }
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
    for (std::string_view kind : {"for", "while", "do", "sub", "function"})
      if (acceptWord(kind)) result->exitKind = kind;
    const std::string& kind = result->exitKind;
    // Taken from the token rather than from exitKind, so the message shows the word as the script
    // wrote it.
    const std::string written = kind.empty() ? "" : tokens_[index_ - 1].text;
    if (kind == "sub" || kind == "function") {
      // The kind must be that of the routine itself: Exit Sub inside a Function is refused.
      if (routineKind_ != kind) fail(at, "Exit " + written + " outside a " + written);
    } else if (!kind.empty() && std::find(loops_.begin(), loops_.end(), kind) == loops_.end()) {
      fail(at, "Exit " + std::string(kind == "for" ? "For" : kind == "do" ? "Do" : "While") + " outside such a loop");
    }
    return result;
  }

  StatementPtr print() {
    auto result = make(StatementKind::Print, next());
    // Print alone is valid and carries no values; an Else after it belongs to a one-line If.
    if (atLineEnd() || isWord(peek(), "else")) return result;
    do result->values.push_back(expression());
    while (acceptSymbol(","));
    return result;
  }

  StatementPtr callOrAssignment() {
    const Token& first = peek();
    // The target is read by postfix() and not by expression(), which would take "=" as a
    // comparison. The value after it does go through expression(), so "a = b = c" assigns to a the
    // result of comparing b with c.
    ExpressionPtr target = postfix();
    if (acceptSymbol("=")) {
      if (target->kind != ExpressionKind::Name && target->kind != ExpressionKind::Member &&
          target->kind != ExpressionKind::Call)
        fail(first, "only a variable, an array's element or a member can be assigned");
      auto result = make(StatementKind::Assign, first);
      result->target = std::move(target);
      result->value = expression();
      return result;
    }
    auto result = make(StatementKind::Call, first);
    const bool callable = target->kind == ExpressionKind::Member || target->kind == ExpressionKind::Call ||
                          target->kind == ExpressionKind::Name;
    if (!callable) fail(first, "this is a value, not a statement");
    // Reads "Foo 1, 2" into the same tree as "Foo(1, 2)". A bare name becomes a Call, while a
    // member stays a Member and just gains arguments. A target that had parentheses takes no more,
    // so in "Foo(1) 2" the 2 is left for the caller to refuse. "Foo" alone stays a Name.
    if (!target->hasParentheses && !atLineEnd() && !isWord(peek(), "else")) {
      // A method called as a statement may take its arguments without parentheses.
      if (target->kind == ExpressionKind::Name) { target->kind = ExpressionKind::Call; }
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
    return measured(std::move(result), at);
  }

  // Every pass recurses on the tree, and a chain of operators (1 + 1 + ...)
  // grows it one level a term: its depth is refused before it can exhaust the stack.
  static constexpr std::uint32_t kDeepestExpression = 1000;
  // Sets a new node's levels to one more than its deepest direct part; a node without parts gets
  // 1. The parts were finished before, so one look at each is enough and nothing recurses. A node
  // that gains parts must pass through here, or the depth above it is counted too low.
  ExpressionPtr measured(ExpressionPtr expression, const Token& at) {
    std::uint32_t below = 0;
    for (const Expression* part : {expression->object.get(), expression->left.get(), expression->right.get()})
      if (part != nullptr) below = std::max(below, part->levels);
    for (const ExpressionPtr& argument : expression->arguments) below = std::max(below, argument->levels);
    expression->levels = below + 1;
    if (expression->levels > kDeepestExpression)
      fail(at, "an expression more than " + std::to_string(kDeepestExpression) +
                   " levels deep: split it over several statements");
    return expression;
  }

  // Reads operands with `higher`, the next tighter level, and joins them from the left while one
  // of the operators follows: 8 - 3 - 2 becomes (8 - 3) - 2, which is 3. With no operator the
  // operand is returned as it is, so a level that is not used adds no node.
  template <class Next>
  ExpressionPtr level(std::initializer_list<Operator> operators, Next higher) {
    ExpressionPtr left = (this->*higher)();
    for (;;) {
      const Token& at = peek();
      Operator matched = Operator::None;
      for (Operator op : operators) {
        const std::string_view text = operatorText(op);
        // Operators written as words come as identifiers and are compared without regard to case;
        // the others must match a symbol exactly.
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
  // Held for as long as a block or expression is being read. expression(), negation() and sign()
  // each hold one, so a pair of parentheses costs three: with the one of the top-level block, 65
  // pairs around a value make 1 + 3 * 66 = 199 and pass, while 66 pairs go over 200.
  struct Nesting {
    Parser& parser;
    explicit Nesting(Parser& p, const Token& at) : parser(p) {
      if (++parser.depth_ > kDeepestNesting) parser.fail(at, "nested too deeply");
    }
    ~Nesting() { parser.depth_--; }
  };

  // The entry for a whole value, from the loosest level down. And sits one level tighter, so "a Or
  // b And c" is a Or (b And c).
  ExpressionPtr expression() {
    Nesting nesting(*this, peek());
    return level({Operator::Or, Operator::Xor}, &Parser::conjunction);
  }
  ExpressionPtr conjunction() { return level({Operator::And}, &Parser::negation); }
  // Not binds looser than the comparisons: "Not a = b" is Not (a = b). Its operand is read by
  // negation() again, which allows Not Not a.
  ExpressionPtr negation() {
    Nesting nesting(*this, peek());
    if (isWord(peek(), operatorText(Operator::Not))) return unary(Operator::Not, &Parser::negation);
    return comparison();
  }
  // Comparisons join from the left like other operators, so "a < b < c" compares the result of a <
  // b with c.
  ExpressionPtr comparison() {
    return level({Operator::Equal, Operator::NotEqual, Operator::Less, Operator::Greater, Operator::LessOrEqual,
                  Operator::GreaterOrEqual},
                 &Parser::additive);
  }
  ExpressionPtr additive() { return level({Operator::Add, Operator::Subtract}, &Parser::modulo); }
  ExpressionPtr modulo() { return level({Operator::Modulo}, &Parser::integerDivision); }
  ExpressionPtr integerDivision() { return level({Operator::IntegerDivide}, &Parser::multiplicative); }
  ExpressionPtr multiplicative() { return level({Operator::Multiply, Operator::Divide}, &Parser::sign); }
  // 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2; the exponent may have a sign: 10 ^ -3.
  ExpressionPtr power() {
    ExpressionPtr left = postfix();
    while (isSymbol(peek(), "^")) {
      const Token& at = next();
      left = binary(Operator::Power, at, std::move(left), sign());
    }
    return left;
  }
  // A sign is taken before power(), so -2 ^ 2 is -(2 ^ 2), which is -4. A plus sign is read and
  // leaves no node.
  ExpressionPtr sign() {
    Nesting nesting(*this, peek());
    if (isSymbol(peek(), operatorText(Operator::Negate))) return unary(Operator::Negate, &Parser::sign);
    if (isSymbol(peek(), "+")) {
      next();
      return sign();
    }
    return power();
  }
  // The operator must be the current token. `operand` is the level to read after it; both callers
  // pass their own level, so repeated operators nest.
  ExpressionPtr unary(Operator op, ExpressionPtr (Parser::*operand)()) {
    const Token& at = next();
    auto result = std::make_unique<Expression>();
    result->kind = ExpressionKind::Unary;
    result->position = at.position;
    result->op = op;
    result->text = operatorText(op);
    result->left = (this->*operand)();
    return measured(std::move(result), at);
  }

  // The opening parenthesis must be the current token. hasParentheses is set even for an empty
  // list, which keeps Foo() apart from Foo.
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
      // The expression so far becomes the object of the new member, so "a.b(1).c" is the member c
      // of b(1), which is itself a member of a. The next step of the loop builds on this node.
      access->object = std::move(result);
      if (isSymbol(peek(), "(")) argumentList(*access);
      result = measured(std::move(access), member);
    }
    return result;
  }

  // The type name is already read; only arguments in parentheses may follow. Dim As New and a New
  // inside an expression both end here.
  ExpressionPtr newExpression(const Token& at, const std::string& typeName) {
    auto result = std::make_unique<Expression>();
    result->kind = ExpressionKind::New;
    result->position = at.position;
    result->text = typeName;
    if (isSymbol(peek(), "(")) argumentList(*result);
    return measured(std::move(result), at);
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
      case TokenKind::Double:
        result->kind = ExpressionKind::Double;
        result->real = next().real;
        return result;
      case TokenKind::String:
        result->kind = ExpressionKind::String;
        result->text = next().text;
        return result;
      case TokenKind::Identifier: break;
      default:
        if (acceptSymbol("(")) {
          ExpressionPtr inner = expression();
          expectSymbol(")");
          // Parentheses leave no node of their own; they only decide how the tree is built.
          return inner;
        }
        expected("a value");
    }
    const std::string word = lowerCase(token.text);
    if (word == "true" || word == "false") {
      next();
      result->kind = ExpressionKind::Boolean;
      result->value = word == "true" ? 1 : 0;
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
      // Nil becomes a Name with one fixed spelling, however the script wrote it. It cannot clash
      // with a variable, since name() refuses the keyword.
      result->kind = ExpressionKind::Name;
      result->text = "Nil";
      return result;
    }
    // True, False, New and Nil are dealt with above; another keyword here means the value is
    // missing, as in "x = Then".
    if (isKeyword(word)) expected("a value");
    result->kind = ExpressionKind::Name;
    result->text = next().text;
    if (isSymbol(peek(), "(")) {
      // "a(1)" may be an array's element or a call. The parser does not decide: both are a Call
      // node, which is why callOrAssignment() lets a Call be assigned to.
      result->kind = ExpressionKind::Call;
      argumentList(*result);
      return measured(std::move(result), token);
    }
    return result;
  }

  // Not changed after construction: the token references and the opener pointers held across whole
  // bodies point into it.
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  // The kinds of the loops around the cursor, outermost first: "for", "while" or "do", in lower
  // case so that they compare equal to exitKind.
  std::vector<std::string> loops_;
  std::vector<std::unique_ptr<Routine>> routines_;
  std::string routineKind_;  // "sub" or "function" inside one
  int depth_ = 0;
  bool valuesAsStatements_;
  const std::function<bool(std::string_view)>* isVariable_;
  ErrorsBeforeRun errors_;  // of lines the parse went on after
};

}  // namespace

// Works for any spelling: "ElseIf" is lowered to "elseif" and then looked up.
bool isKeyword(std::string_view word) {
  const std::string lowered = lowerCase(word);
  return std::find(std::begin(kKeywords), std::end(kKeywords), lowered) != std::end(kKeywords);
}

// For whole scripts: a line that is only a value, such as "1+2", is an error here, and no
// knowledge of variables is needed.
Program parseProgram(std::string_view source, const std::string& fileName) {
  return Parser(tokenize(source, fileName), false, nullptr).program();
}

Program parsePromptInput(std::string_view source, const std::string& fileName,
                         const std::function<bool(std::string_view)>& isVariable) {
  // The parser keeps only the address of isVariable, which is enough because the parser is a
  // temporary gone before this function returns.
  return Parser(tokenize(source, fileName), true, &isVariable).program();
}

}  // namespace orvane::script
