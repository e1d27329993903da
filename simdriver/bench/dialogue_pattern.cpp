/*
 * Compiles a pattern into a small program and runs that program over a unit of bytes, which must
 * match as a whole. PatternCompiler first parses the text into a tree of nodes, filling the byte
 * sets as it goes, and then walks the tree to emit instructions that refer to those sets by index.
 * Compilation throws a Fault at the first problem, and compile turns it into a reason for the
 * caller. Matching keeps a list of threads in priority order and moves them all forward one byte
 * at a time, so it never goes back over the unit. The order of that list decides which text the
 * groups receive.
 */
#include "simdriver/bench/dialogue_pattern.h"

#include <algorithm>
#include <limits>

namespace orvane::sim {
namespace {

using ByteSet = std::bitset<256>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, independent of the process locale: a byte above 127 is neither a letter nor
// a word byte.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordByte(unsigned char c) { return isLetter(c) || isDigit(static_cast<char>(c)) || c == '_'; }

ByteSet setOf(bool (*member)(unsigned char)) {
  ByteSet set;
  for (unsigned c = 0; c < 256; ++c)
    if (member(static_cast<unsigned char>(c))) set.set(c);
  return set;
}

// \d \w \s and the bracket classes [:name:], as the C locale has them.
struct NamedSet {
  std::string_view name;
  bool (*member)(unsigned char);
};
// The one-letter names at the end serve the escapes \w, \d and \s; bracketMember refuses them as
// [:w:] and the like.
const NamedSet namedSets[] = {
    {"alpha", [](unsigned char c) { return isLetter(c); }},
    {"digit", [](unsigned char c) { return isDigit(static_cast<char>(c)); }},
    {"alnum", [](unsigned char c) { return isLetter(c) || isDigit(static_cast<char>(c)); }},
    {"upper", [](unsigned char c) { return c >= 'A' && c <= 'Z'; }},
    {"lower", [](unsigned char c) { return c >= 'a' && c <= 'z'; }},
    {"space", [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }},
    {"blank", [](unsigned char c) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](unsigned char c) { return c < 32 || c == 127; }},
    {"print", [](unsigned char c) { return c >= 32 && c < 127; }},
    {"graph", [](unsigned char c) { return c > 32 && c < 127; }},
    {"punct", [](unsigned char c) { return c > 32 && c < 127 && !isLetter(c) && !isDigit(static_cast<char>(c)); }},
    {"xdigit",
     [](unsigned char c) { return isDigit(static_cast<char>(c)) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }},
    {"w", isWordByte},
    {"d", [](unsigned char c) { return isDigit(static_cast<char>(c)); }},
    {"s", [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }},
};

std::optional<ByteSet> namedSet(std::string_view name) {
  for (const NamedSet& named : namedSets)
    if (named.name == name) return setOf(named.member);
  return std::nullopt;
}

// The set with every letter's other case added.
ByteSet folded(ByteSet set) {
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    const unsigned other = c - 'a' + 'A';
    // Either case brings in both, so {a, 5} becomes {a, A, 5}. Folding a set twice changes
    // nothing.
    if (set[c] || set[other]) set.set(c).set(other);
  }
  return set;
}

// Thrown from any depth of the parser or the emitter and caught in compile, so the functions
// between need no error paths.
struct Fault {
  std::string reason;
};

// The parsed pattern: a tree whose depth the nesting limit bounds.
struct Node {
  // The kind decides which of the fields below mean anything; emit reads no others.
  enum class Kind { Set, Empty, Concat, Alternate, Group, Repeat, Assert } kind = Kind::Empty;
  std::vector<Node> children;
  std::size_t index = 0;  // Set: the set; Group: the group, from 1
  // Repeat: the counts. max is not read when unbounded is set, so '*' and '+' leave it at 0.
  std::size_t min = 0, max = 0;
  bool unbounded = false, greedy = true;
  int assertion = 0;  // Assert: the instruction
};

}  // namespace

// Reads the pattern into a tree, then writes the tree as the program.
class PatternCompiler {
 public:
  using Op = DialoguePattern::Op;

  // Both the text and the output are held by reference, so they must outlive the compiler object.
  PatternCompiler(std::string_view text, DialoguePattern& out) : text_(text), out_(out) {}

  void run() {
    Node root = alternation(0);
    // alternation stops only at the end of the text or at a ')', so anything left over is a ')'
    // that no group opened.
    if (at_ < text_.size()) throw Fault{"')' without '('"};
    out_.groups_ = groups_;
    // Two slots, start and end, for each kept group. Entry 0 of the result is the whole unit and
    // needs no slots, hence the minus one. Groups beyond the limit still count in groups_ and
    // still match, but their text is not recorded.
    out_.slots_ = 2 * std::min(groups_, DialoguePattern::kKeptGroups - 1);
    emit(root);
    // Every program ends here, so even an empty pattern has one instruction and matches just the
    // empty unit.
    add({Op::Match});
  }

 private:
  bool more() const { return at_ < text_.size(); }
  char peek() const { return text_[at_]; }
  bool take(char c) {
    if (!more() || peek() != c) return false;
    ++at_;
    return true;
  }

  Node setNode(ByteSet set) {
    // Each set is read by an instruction of its own: this bounds the tree too.
    if (out_.sets_.size() >= DialoguePattern::kMostInstructions) throw programTooLarge();
    // Folding every set here is what makes the whole pattern ignore letter case. The node keeps
    // only the index, so a body that a repeat emits several times shares one stored set.
    out_.sets_.push_back(folded(set));
    Node node;
    node.kind = Node::Kind::Set;
    node.index = out_.sets_.size() - 1;
    return node;
  }

  Node alternation(std::size_t depth) {
    Node first = concatenation(depth);
    if (!more() || peek() != '|') return first;
    Node node;
    node.kind = Node::Kind::Alternate;
    node.children.push_back(std::move(first));
    while (take('|')) node.children.push_back(concatenation(depth));
    return node;
  }

  // Stops in front of '|' or ')' and leaves it to the caller. With no terms the node has no
  // children and emits nothing, which is how "a|" and "()" accept empty text.
  Node concatenation(std::size_t depth) {
    Node node;
    node.kind = Node::Kind::Concat;
    while (more() && peek() != '|' && peek() != ')') node.children.push_back(term(depth));
    return node;
  }

  static bool isRepeatStart(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

  Node term(std::size_t depth) {
    // concatenation calls this only with a character left, so peek here and the first read in atom
    // stay inside the text.
    if (isRepeatStart(peek())) throw Fault{std::string("'") + peek() + "' with nothing before it to repeat"};
    bool repeatable = true;
    Node atomNode = atom(depth, &repeatable);
    if (!more() || !isRepeatStart(peek())) return atomNode;
    if (!repeatable) throw Fault{std::string("'") + peek() + "' after an assertion, which matches no text to repeat"};
    Node node;
    node.kind = Node::Kind::Repeat;
    const char c = text_[at_++];
    if (c == '*') node.unbounded = true;
    if (c == '+') node.min = 1, node.unbounded = true;
    if (c == '?') node.max = 1;
    if (c == '{') counts(node);
    // A '?' after the repeat makes it lazy. As the whole unit must match, this changes only how
    // text is shared among groups: on "aaa", (a+)(a*) gives "aaa" and "", while (a+?)(a*) gives
    // "a" and "aa".
    node.greedy = !take('?');
    if (more() && isRepeatStart(peek())) throw Fault{"a repeat of a repeat ('" + std::string(1, peek()) + "')"};
    node.children.push_back(std::move(atomNode));
    return node;
  }

  std::size_t count() {
    std::size_t value = 0;
    const std::size_t start = at_;
    while (more() && isDigit(peek())) {
      value = value * 10 + static_cast<std::size_t>(peek() - '0');
      // Checked after each digit, so a long run of digits is refused before the value can
      // overflow.
      if (value > DialoguePattern::kLargestRepeat)
        throw Fault{"a repeat count above " + std::to_string(DialoguePattern::kLargestRepeat)};
      ++at_;
    }
    if (at_ == start)
      throw Fault{"'{' that does not start a repeat count {n}, {n,} or {n,m} (write \\{ for the character)"};
    return value;
  }

  void counts(Node& node) {
    // {3} leaves both at 3, {3,} keeps 3 as the minimum and sets unbounded, and {3,5} replaces the
    // maximum with 5.
    node.min = node.max = count();
    if (take(',')) {
      if (more() && peek() == '}') node.unbounded = true;
      else node.max = count();
    }
    if (!take('}'))
      throw Fault{"'{' that does not start a repeat count {n}, {n,} or {n,m} (write \\{ for the character)"};
    if (!node.unbounded && node.max < node.min) throw Fault{"a repeat count {n,m} with m below n"};
  }

  Node atom(std::size_t depth, bool* repeatable) {
    const char c = text_[at_++];
    // Assertions consume no byte. Clearing repeatable lets term refuse a repeat placed after one.
    auto assertion = [&](Op op) {
      *repeatable = false;
      Node node;
      node.kind = Node::Kind::Assert;
      node.assertion = static_cast<int>(op);
      return node;
    };
    switch (c) {
      case '(': return group(depth);
      case '[': return setNode(bracket());
      case '.': return setNode(~(ByteSet().set('\n').set('\r')));
      case '^': return assertion(Op::AtStart);
      case '$': return assertion(Op::AtEnd);
      case '\\': {
        if (!more()) throw Fault{"'\\' at the end"};
        // Taken before escape, which reads \b as a backspace and refuses \B.
        if (peek() == 'b' || peek() == 'B')
          return assertion(text_[at_++] == 'b' ? Op::WordBoundary : Op::NotWordBoundary);
        return setNode(escape());
      }
      default: return setNode(ByteSet().set(static_cast<unsigned char>(c)));
    }
  }

  Node group(std::size_t depth) {
    // The parser and emit both recurse through groups, so this limit also bounds their use of the
    // call stack.
    if (depth + 1 > DialoguePattern::kDeepestNesting)
      throw Fault{"groups nested deeper than " + std::to_string(DialoguePattern::kDeepestNesting)};
    std::size_t number = 0;
    if (take('?')) {
      if (take(':')) {
        number = 0;
      } else if (more() && (peek() == '=' || peek() == '!')) {
        throw Fault{"lookahead (?= or (?! is not supported"};
      } else {
        throw Fault{"'(?' that is not '(?:'"};
      }
    } else {
      // Numbered before the inside is parsed, so groups count by their opening parenthesis: in
      // ((a)b) the outer group is 1 and the inner one 2.
      number = ++groups_;
    }
    Node inner = alternation(depth + 1);
    if (!take(')')) throw Fault{"'(' without ')'"};
    // A (?:...) group only steers the parsing: its contents take its place in the tree, without a
    // number or slots.
    if (number == 0) return inner;
    Node node;
    node.kind = Node::Kind::Group;
    node.index = number;
    node.children.push_back(std::move(inner));
    return node;
  }

  unsigned hexDigits(std::size_t count, char letter) {
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char h = more() ? static_cast<char>(peek() | 0x20) : '\0';
      const bool digit = isDigit(h), letterDigit = h >= 'a' && h <= 'f';
      if (!digit && !letterDigit)
        throw Fault{std::string("\\") + letter + " needs " + std::to_string(count) + " hex digits"};
      // Each digit shifts the earlier ones up by four bits: \x4A gives 4, then 4 * 16 + 10 = 74.
      value = value * 16 + static_cast<unsigned>(digit ? h - '0' : h - 'a' + 10);
      ++at_;
    }
    return value;
  }

  // The byte or the set after '\' (at_ on the character after it).
  ByteSet escape() {
    const char c = text_[at_++];
    auto one = [](unsigned value) { return ByteSet().set(value); };
    switch (c) {
      // The lookup needs no check here: d, w and s are entries of namedSets.
      case 'd': return *namedSet("d");
      case 'D': return ~*namedSet("d");
      case 'w': return *namedSet("w");
      case 'W': return ~*namedSet("w");
      case 's': return *namedSet("s");
      case 'S': return ~*namedSet("s");
      case 't': return one('\t');
      case 'n': return one('\n');
      case 'r': return one('\r');
      case 'f': return one('\f');
      case 'v': return one('\v');
      case 'b': return one('\b');  // only inside brackets: outside it is the word boundary
      case '0':
        if (more() && isDigit(peek())) throw Fault{"an octal escape \\0" + std::string(1, peek()) + " (write \\x..)"};
        return one(0);
      case 'x': return one(hexDigits(2, 'x'));
      case 'u': {
        const unsigned value = hexDigits(4, 'u');
        if (value > 0xFF) throw Fault{"\\u above \\u00FF, which matches no byte"};
        return one(value);
      }
      case 'c':
        if (!more() || !isLetter(static_cast<unsigned char>(peek()))) throw Fault{"\\c without a letter after it"};
        // Maps a letter of either case to its control byte: 'A' is 65 and 'a' is 97, and both
        // leave 1.
        return one(static_cast<unsigned char>(text_[at_++]) % 32);
      default: break;
    }
    if (isDigit(c)) throw Fault{"back-references (\\" + std::string(1, c) + ") are not supported"};
    if (isLetter(static_cast<unsigned char>(c)))
      throw Fault{std::string("\\") + c + " is not an escape of the pattern syntax"};
    return one(static_cast<unsigned char>(c));
  }

  // One member of a bracket: a byte (its value) or a set (nullopt value).
  std::pair<ByteSet, std::optional<unsigned>> bracketMember() {
    const char c = text_[at_++];
    if (c == '\\') {
      if (!more()) throw Fault{"'\\' at the end"};
      const char e = peek();
      ByteSet set = escape();
      // Sets that stand for a class have no single value and so cannot be the end of a range. The
      // other escapes set exactly one bit, so the scan below stops at it.
      if (e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S') return {set, std::nullopt};
      std::size_t value = 0;
      while (!set[value]) ++value;
      return {set, static_cast<unsigned>(value)};
    }
    if (c == '[' && more() && peek() == ':') {
      // at_ is on the ':' after the inner '[', so the name starts one further on. For [:digit:]
      // the name is "digit", and at_ then moves past the closing ":]".
      const std::size_t end = text_.find(":]", at_ + 1);
      if (end == std::string_view::npos) throw Fault{"'[:' without ':]'"};
      const std::string_view name = text_.substr(at_ + 1, end - at_ - 1);
      std::optional<ByteSet> set = namedSet(name);
      if (!set || name.size() == 1) throw Fault{"[:" + std::string(name) + ":] is not a class"};
      at_ = end + 2;
      return {*set, std::nullopt};
    }
    return {ByteSet().set(static_cast<unsigned char>(c)), static_cast<unsigned char>(c)};
  }

  // A bracket expression, '[' taken; ']' right after it closes it (an empty set).
  ByteSet bracket() {
    const bool negated = take('^');
    ByteSet set;
    for (;;) {
      if (!more()) throw Fault{"'[' without ']'"};
      if (take(']')) break;
      auto [first, low] = bracketMember();
      // A '-' makes a range only if a member follows it; before the closing ']' it stands for
      // itself, so [a-] holds 'a' and '-'.
      if (more() && peek() == '-' && at_ + 1 < text_.size() && text_[at_ + 1] != ']') {
        ++at_;
        auto [last, high] = bracketMember();
        if (!low || !high) throw Fault{"a range of a class, such as [\\d-z]"};
        if (*high < *low) throw Fault{"a range whose end comes before its start"};
        for (unsigned b = *low; b <= *high; ++b) set.set(b);
        continue;
      }
      set |= first;
    }
    // The fold must come before the negation. [^a] then excludes both 'a' and 'A'; negating first
    // would leave 'A' in the set, and the fold in setNode would bring 'a' back.
    set = folded(set);
    return negated ? ~set : set;
  }

  // --- the program ---

  static Fault programTooLarge() {
    return Fault{"a program above " + std::to_string(DialoguePattern::kMostInstructions) +
                 " steps (long patterns and repeat counts make many)"};
  }

  // Returns the index of the new instruction, for patching its targets later. Copies made by
  // repeats count too: (?:a{10}){10} needs 100 byte instructions, and this limit stops such
  // growth.
  std::size_t add(DialoguePattern::Instruction instruction) {
    if (out_.program_.size() >= DialoguePattern::kMostInstructions) throw programTooLarge();
    out_.program_.push_back(instruction);
    return out_.program_.size() - 1;
  }
  // The index the next instruction will get, used as the target of jumps to code not yet written.
  std::uint32_t here() const { return static_cast<std::uint32_t>(out_.program_.size()); }

  void emit(const Node& node) {
    switch (node.kind) {
      case Node::Kind::Empty: return;
      case Node::Kind::Set: add({Op::Byte, static_cast<std::uint32_t>(node.index)}); return;
      case Node::Kind::Assert: add({static_cast<Op>(node.assertion)}); return;
      case Node::Kind::Concat:
        for (const Node& child : node.children) emit(child);
        return;
      case Node::Kind::Group: {
        // Save instructions exist only for groups that have slots, so the slot numbers stay below
        // slots_. Group 1 uses slots 0 and 1, group 2 uses 2 and 3.
        const bool kept = node.index < DialoguePattern::kKeptGroups;
        const auto slot = static_cast<std::uint32_t>(2 * (node.index - 1));
        if (kept) add({Op::Save, slot});
        emit(node.children[0]);
        if (kept) add({Op::Save, slot + 1});
        return;
      }
      // For a|b|c this writes 0 split(1,3), 1 a, 2 jump, 3 split(4,6), 4 b, 5 jump, 6 c, with both
      // jumps going to 7. Each split puts its own alternative first, so earlier alternatives have
      // priority.
      case Node::Kind::Alternate: {
        std::vector<std::size_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          std::size_t split = 0;
          const bool last = i + 1 == node.children.size();
          if (last) {
            emit(node.children[i]);
            break;
          }
          split = add({Op::Split});
          out_.program_[split].x = here();
          emit(node.children[i]);
          jumps.push_back(add({Op::Jump}));
          out_.program_[split].y = here();
        }
        // The end is known only once the last alternative is written, so the jumps are filled in
        // here.
        for (std::size_t jump : jumps) out_.program_[jump].x = here();
        return;
      }
      case Node::Kind::Repeat: return emitRepeat(node);
    }
  }

  // A split that prefers `first` when greedy.
  void setSplit(std::size_t split, std::uint32_t body, std::uint32_t past, bool greedy) {
    // match follows x before y, so the order of the two targets is all that separates greedy from
    // lazy.
    out_.program_[split].x = greedy ? body : past;
    out_.program_[split].y = greedy ? past : body;
  }

  void emitRepeat(const Node& node) {
    const Node& body = node.children[0];
    // An unbounded repeat with a minimum keeps its last required copy for the loop below. x{3,}
    // becomes two plain copies, a third at 2, and a split at 3 that goes back to 2 or on to 4.
    const std::size_t required = node.unbounded && node.min > 0 ? node.min - 1 : node.min;
    for (std::size_t i = 0; i < required; ++i) emit(body);
    if (node.unbounded) {
      if (node.min > 0) {  // body, then again while it may
        const std::uint32_t start = here();
        emit(body);
        const std::size_t split = add({Op::Split});
        setSplit(split, start, here(), node.greedy);
        return;
      }
      // With no minimum the split comes first, so the body can be skipped altogether: x* is 0
      // split(1,3), 1 x, 2 jump 0.
      const std::size_t split = add({Op::Split});
      emit(body);
      add({Op::Jump, static_cast<std::uint32_t>(split)});
      setSplit(split, static_cast<std::uint32_t>(split + 1), here(), node.greedy);
      return;
    }
    std::vector<std::size_t> splits;
    for (std::size_t i = node.min; i < node.max; ++i) {
      splits.push_back(add({Op::Split}));
      emit(body);
    }
    // Each split skips to the end, past all remaining optional copies. x{2,4} is x, x, 2
    // split(3,6), x, 4 split(5,6), x.
    for (std::size_t split : splits) setSplit(split, static_cast<std::uint32_t>(split + 1), here(), node.greedy);
  }

  std::string_view text_;
  DialoguePattern& out_;
  std::size_t at_ = 0;
  std::size_t groups_ = 0;
};

// On failure the partly filled pattern is dropped and the reason goes to problem, if given. On
// success problem is left untouched.
std::optional<DialoguePattern> DialoguePattern::compile(std::string_view pattern, std::string* problem) {
  DialoguePattern compiled;
  try {
    PatternCompiler(pattern, compiled).run();
  } catch (const Fault& fault) {
    if (problem) *problem = fault.reason;
    return std::nullopt;
  }
  return compiled;
}

namespace {

// Marks a slot no thread has written and, in a Step, an entry that is not a restore.
constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

// The threads alive at one position, in the order of their priority, each
// with its group slots.
struct Threads {
  std::vector<std::uint32_t> pcs;
  // One flat array: thread t owns the width entries from t * width, so pcs and slots must grow
  // together.
  std::vector<std::uint32_t> slots;
};

}  // namespace

std::optional<DialoguePattern::Groups> DialoguePattern::match(std::string_view unit) const {
  const std::size_t size = program_.size();
  // Without instructions there is nothing to start from, and following instruction 0 would read
  // outside the program.
  if (size == 0) return std::nullopt;
  const std::size_t width = slots_;
  Threads current, next;
  current.pcs.reserve(size);
  next.pcs.reserve(size);
  // The last position at which each instruction was reached. Positions only grow, so it needs no
  // clearing between bytes, and the initial value equals no position.
  std::vector<std::size_t> added(size, std::numeric_limits<std::size_t>::max());
  std::vector<std::uint32_t> working(width, kUnset);
  // An explicit stack, not recursion: each instruction is reached once per
  // position, and each pushes at most two entries.
  struct Step {
    std::uint32_t pc;
    std::uint32_t slot = kUnset;  // not kUnset: put `value` back into this slot
    std::uint32_t value = 0;
  };
  std::vector<Step> stack;
  stack.reserve(2 * size + 2);

  const auto wordAt = [&](std::size_t at) {
    // Past the end counts as a non-word byte, so \b holds after a final letter.
    return at < unit.size() && isWordByte(static_cast<unsigned char>(unit[at]));
  };
  // Follows the instructions that read nothing from `pc`, adding a thread at
  // each that reads a byte or matches.
  const auto follow = [&](Threads& into, std::uint32_t pc, std::size_t at) {
    stack.push_back({pc});
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      if (step.slot != kUnset) {
        working[step.slot] = step.value;
        continue;
      }
      // The first arrival has the highest priority, so later ones are dropped. This also ends
      // loops whose body matched no text, such as (a*)*.
      if (added[step.pc] == at) continue;
      added[step.pc] = at;
      const Instruction& in = program_[step.pc];
      bool onward = false;
      switch (in.op) {
        case Op::Byte:
        case Op::Match:
          into.pcs.push_back(step.pc);
          into.slots.insert(into.slots.end(), working.begin(), working.end());
          break;
        case Op::Jump: stack.push_back({in.x}); break;
        case Op::Split:
          // y is pushed first so that x is popped, and everything reachable from it is added,
          // before y is looked at.
          stack.push_back({in.y});
          stack.push_back({in.x});
          break;
        case Op::Save:
          // The restore entry lies below the onward step, so the old value returns only after all
          // paths through this save are done. Paths still waiting on the stack then see the slots
          // as they were before it.
          stack.push_back({0, in.x, working[in.x]});
          working[in.x] = static_cast<std::uint32_t>(at);
          onward = true;
          break;
        case Op::AtStart: onward = at == 0; break;
        case Op::AtEnd: onward = at == unit.size(); break;
        case Op::WordBoundary: onward = (at > 0 && wordAt(at - 1)) != wordAt(at); break;
        case Op::NotWordBoundary: onward = (at > 0 && wordAt(at - 1)) == wordAt(at); break;
      }
      if (onward) stack.push_back({step.pc + 1});
    }
  };

  follow(current, 0, 0);
  for (std::size_t at = 0; !current.pcs.empty(); ++at) {
    next.pcs.clear();
    next.slots.clear();
    for (std::size_t t = 0; t < current.pcs.size(); ++t) {
      const Instruction& in = program_[current.pcs[t]];
      // follow writes to next and never to current, so this iterator stays valid through the loop
      // body.
      const auto threadSlots = current.slots.begin() + static_cast<std::ptrdiff_t>(t * width);
      if (in.op == Op::Match) {
        // A thread that matches too early just ends and lower ones go on: for a|ab on "ab", the
        // first alternative drops out after one byte and the second succeeds.
        if (at != unit.size()) continue;  // the whole unit must match
        Groups groups(1 + width / 2);
        groups[0] = unit;
        for (std::size_t g = 0; g < width / 2; ++g) {
          const std::uint32_t start = threadSlots[static_cast<std::ptrdiff_t>(2 * g)];
          const std::uint32_t end = threadSlots[static_cast<std::ptrdiff_t>(2 * g + 1)];
          // A group on a path not taken keeps its default entry. For (a)|(b) on "b", slots 0 and 1
          // are unset, while slots 2 and 3 hold 0 and 1 and give "b".
          if (start != kUnset && end != kUnset && start <= end) groups[g + 1] = unit.substr(start, end - start);
        }
        return groups;
      }
      // At the end of the unit no thread can read on, so next stays empty and the loop finishes
      // without a match.
      if (at == unit.size() || !sets_[in.x][static_cast<unsigned char>(unit[at])]) continue;
      // working is shared by all threads, so it is loaded with this thread's slots before its path
      // is followed.
      std::copy(threadSlots, threadSlots + static_cast<std::ptrdiff_t>(width), working.begin());
      follow(next, current.pcs[t] + 1, at + 1);
    }
    std::swap(current, next);
  }
  return std::nullopt;
}

}  // namespace orvane::sim
