// Reads a registered ClassDefinition the way the host does: word by word.
#include <cstring>

#include "host/runtime/host_runtime.h"
#include "host/runtime/names.h"

namespace orvane::host {
namespace {

using abi::Word;

// Tables longer than this are taken as a damaged record, not read.
constexpr Word kMaxRows = 10000;

// A word of 0 becomes a null pointer, which the callers test before they read any text.
const char* textAt(Word word) { return reinterpret_cast<const char*>(word); }

const Word* rowsAt(Word word) { return reinterpret_cast<const Word*>(word); }

// Fetches the address and length of one table and checks them before a row is touched. An empty
// table may have a null address. `rows` and `count` are set even when the result is false, so
// callers must not use them then.
bool readTable(const Word* definition, std::size_t tableWord, std::size_t countWord, const char* what,
               std::string* error, const Word** rows, Word* count) {
  *rows = rowsAt(definition[tableWord]);
  *count = definition[countWord];
  // Keeps a damaged count from sending the loops far beyond the table: 10000 rows pass, 10001 do
  // not.
  if (*count > kMaxRows) {
    *error = std::string("the ") + what + " table claims " + std::to_string(*count) + " rows";
    return false;
  }
  if (*count > 0 && *rows == nullptr) {
    *error = std::string("the ") + what + " table is missing but claims " + std::to_string(*count) + " rows";
    return false;
  }
  return true;
}

}  // namespace

// Finds the entry that methods, properties and constants of one name share, or null when the name
// is unknown.
const RegisteredClass::Members* RegisteredClass::findMembers(std::string_view name) const {
  auto found = members_.find(name);
  return found == members_.end() ? nullptr : &found->second;
}

// A name can be known and still be no method: the entry of a mere property has a negative method
// index, and the answer is null. The pointer leads into `methods` and is good only while that
// vector stays unchanged.
const RegisteredMethod* RegisteredClass::findMethod(std::string_view name) const {
  const Members* found = findMembers(name);
  return found == nullptr || found->method < 0 ? nullptr : &methods[static_cast<std::size_t>(found->method)];
}
const RegisteredProperty* RegisteredClass::findProperty(std::string_view name) const {
  const Members* found = findMembers(name);
  return found == nullptr || found->property < 0 ? nullptr : &properties[static_cast<std::size_t>(found->property)];
}
const RegisteredConstant* RegisteredClass::findConstant(std::string_view name) const {
  const Members* found = findMembers(name);
  return found == nullptr || found->constant < 0 ? nullptr : &constants[static_cast<std::size_t>(found->constant)];
}

// Rebuilds the lookup by name from the three tables. It has to run again after any of them
// changes, since the find methods see only what is noted here.
void RegisteredClass::indexMembers() {
  members_.clear();
  // `slot` selects which of the entry's three indexes to set. A negative index means none yet, so
  // when a name occurs twice in a table the first row keeps it.
  auto note = [this](const std::string& name, int Members::*slot, std::size_t index) {
    int& row = members_[name].*slot;
    if (row < 0) row = static_cast<int>(index);
  };
  for (std::size_t i = 0; i < methods.size(); ++i) note(methods[i].declaration.name, &Members::method, i);
  for (std::size_t i = 0; i < properties.size(); ++i) note(properties[i].name, &Members::property, i);
  for (std::size_t i = 0; i < constants.size(); ++i) note(constants[i].declaration.name, &Members::constant, i);
}

// Builds a RegisteredClass from the raw words of a record, stopping at the first thing it cannot
// accept. `error` may be null. Rows are numbered from 1 in the messages, so index 0 is reported as
// row 1.
std::optional<RegisteredClass> readClassDefinition(const void* record, std::string* error) {
  std::string reason;
  auto failed = [&](std::string why) -> std::optional<RegisteredClass> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  if (record == nullptr) return failed("the class definition is missing");
  const Word* words = static_cast<const Word*>(record);

  RegisteredClass result;
  // The module's own address is kept beside a copy of the words. Names and declarations are copied
  // into strings further down.
  result.record = words;
  result.words.assign(words, words + abi::kClassDefinitionWords);
  if (textAt(words[abi::kClassName]) == nullptr) return failed("the class has no name");
  result.name = textAt(words[abi::kClassName]);
  result.hasSuperclass = words[abi::kClassSuperName] != 0;
  result.instanceDataSize = words[abi::kClassDataSize];
  result.constructor = reinterpret_cast<abi::ClassConstructor>(words[abi::kClassConstructor]);
  result.destructor = reinterpret_cast<abi::ClassDestructor>(words[abi::kClassDestructor]);

  const Word* rows = nullptr;
  Word count = 0;
  if (!readTable(words, abi::kClassProperties, abi::kClassPropertyCount, "property", &reason, &rows, &count))
    return failed(reason);
  for (Word i = 0; i < count; ++i) {
    // Rows lie one after another without gaps, so row i starts i times the row's width in words
    // after the first.
    const Word* row = rows + i * abi::kPropertyEntryWords;
    const char* name = textAt(row[abi::kPropertyNameWord]);
    const char* type = textAt(row[abi::kPropertyTypeWord]);
    if (name == nullptr || type == nullptr)
      return failed("property row " + std::to_string(i + 1) + " has no name or type");
    RegisteredProperty property;
    property.name = name;
    // Compared with case, unlike the types inside declarations: "integer" is refused here but
    // accepted for a method's parameter.
    if (std::strcmp(type, "Integer") == 0) property.type = ValueType::Integer;
    else if (std::strcmp(type, "String") == 0) property.type = ValueType::String;
    else return failed("property " + property.name + " has the unknown type \"" + type + "\"");
    // Both addresses are taken as they stand, null included, whereas a method without a handler is
    // refused below.
    property.getter = reinterpret_cast<abi::HandlerAddress>(row[abi::kPropertyGetterWord]);
    property.setter = reinterpret_cast<abi::HandlerAddress>(row[abi::kPropertySetterWord]);
    result.properties.push_back(std::move(property));
  }

  if (!readTable(words, abi::kClassMethods, abi::kClassMethodCount, "method", &reason, &rows, &count))
    return failed(reason);
  for (Word i = 0; i < count; ++i) {
    const Word* row = rows + i * abi::kMethodEntryWords;
    const char* text = textAt(row[abi::kMethodDeclarationWord]);
    if (text == nullptr) return failed("method row " + std::to_string(i + 1) + " has no declaration");
    RegisteredMethod method;
    // The text is kept as the module wrote it, for error messages and the listing, beside its
    // parsed form.
    method.declarationText = text;
    auto parsed = parseMethodDeclaration(text, &reason);
    if (!parsed) return failed("cannot parse the method declaration \"" + method.declarationText + "\": " + reason);
    method.declaration = std::move(*parsed);
    method.handler = reinterpret_cast<abi::HandlerAddress>(row[abi::kMethodHandlerWord]);
    // Checked after the parse so that the message can give the method's name.
    if (method.handler == nullptr) return failed("method " + method.declaration.name + " has no handler");
    result.methods.push_back(std::move(method));
  }

  if (!readTable(words, abi::kClassConstants, abi::kClassConstantCount, "constant", &reason, &rows, &count))
    return failed(reason);
  for (Word i = 0; i < count; ++i) {
    const Word* row = rows + i * abi::kConstantEntryWords;
    const char* text = textAt(row[abi::kConstantDeclarationWord]);
    if (text == nullptr) return failed("constant row " + std::to_string(i + 1) + " has no declaration");
    RegisteredConstant constant;
    constant.declarationText = text;
    auto parsed = parseConstantDeclaration(text, &reason);
    if (!parsed) return failed("cannot parse the constant declaration \"" + constant.declarationText + "\": " + reason);
    constant.declaration = std::move(*parsed);
    result.constants.push_back(std::move(constant));
  }
  // Comes last because it needs the filled tables. It notes positions rather than addresses, so
  // the index still fits after the result is moved out.
  result.indexMembers();
  return result;
}

}  // namespace orvane::host
