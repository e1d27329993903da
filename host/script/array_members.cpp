// The elements of arrays, and the statements Append, Insert and Remove on them.
#include "host/script/interpreter_parts.h"
#include "host/script/builtins.h"
#include "host/script/words.h"

namespace orvane::script {

// The result refers into array.items, so an Append, Insert or Remove on the same array can leave
// it dangling; use it before such a statement runs.
Value& Interpreter::arrayElement(const Expression& call, ArrayValue& array) {
  if (call.arguments.size() != 1)
    fail(call, "an element of " + call.text + " takes 1 index, not " + std::to_string(call.arguments.size()));
  const std::int32_t index = integerOf(*call.arguments[0], "an array index");
  // Read after the index expression, which may call a script Function that changes the array's
  // size.
  const std::size_t count = array.items.size();
  if (index < 0 || static_cast<std::size_t>(index) >= count)
    fail(*call.arguments[0], "array index " + decimalText(index) + " is out of range: " + call.text +
                                 (count == 0 ? " is empty" : " has elements 0 to " + std::to_string(count - 1)));
  return array.items[static_cast<std::size_t>(index)];
}

void Interpreter::arrayMember(const Expression& member, ArrayValue& array) {
  const std::string_view arrayName = member.object->kind == ExpressionKind::Name ? std::string_view(member.object->text)
                                                                                 : std::string_view("the array");
  const std::initializer_list<std::string_view> what = {"an element of ", arrayName};
  auto wants = [&](std::size_t count) {
    if (member.arguments.size() != count) fail(member, takesArguments(member.text, count, member.arguments.size()));
  };
  // The bound `last` is inclusive and differs by statement. With 3 elements, Insert passes 3 and
  // so takes 0 to 3, where 3 adds at the end; Remove passes 2 and takes 0 to 2.
  auto position = [&](const Expression& at, std::size_t last) {
    const std::int32_t index = integerOf(at, "an array index");
    if (index < 0 || static_cast<std::size_t>(index) > last)
      fail(at, "array index " + decimalText(index) + " is out of range for " + member.text + ": it takes 0 to " +
                   std::to_string(last));
    return static_cast<std::size_t>(index);
  };
  if (isWordText(member.text, "append")) {
    wants(1);
    // The value is converted to the element type before the array is touched, so a failed
    // conversion adds nothing.
    Value value = converted(array.element, evaluate(*member.arguments[0]), *member.arguments[0], what);
    array.items.push_back(std::move(value));
    return;
  }
  if (isWordText(member.text, "insert")) {
    wants(2);
    const std::size_t at = position(*member.arguments[0], array.items.size());
    Value value = converted(array.element, evaluate(*member.arguments[1]), *member.arguments[1], what);
    array.items.insert(array.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
    return;
  }
  if (isWordText(member.text, "remove")) {
    wants(1);
    // This must come before the position check: for an empty array size() - 1 wraps to the largest
    // size_t, so every non-negative index would pass and erase would run past the end.
    if (array.items.empty()) fail(member, "Remove of an empty array");
    const std::size_t at = position(*member.arguments[0], array.items.size() - 1);
    array.items.erase(array.items.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  // Each statement above returns when done, so only an unmatched member name gets here.
  fail(member, "an array has no member '" + member.text + "': Append, Insert and Remove, and UBound(array)");
}

}  // namespace orvane::script
