// The 68 methods of the class Orvane: 39 device-level, then 29 multi-device.
// Each row names its declaration, its handler family and the driver
// operation it calls; the declaration is checked against the handler here.
// Which argument is a bus address, a count or a block is not stated here:
// the family makes each argument by its role (abi/entry_roles.h).
#include "class/class_tables.h"
#include "class/declaration_check.h"
#include "class/handler_families.h"

namespace orvane::klass {
namespace {

using namespace orvane::driver;

// clang-format off
#define ORVANE_CLASS_METHODS(X) \
  X("ibask(ud as Integer, option as Integer, BYREF value as Integer) as Integer", OutValue<ibask>) \
  X("ibbna(ud as Integer, bname as String) as Integer", Common<ibbnaA>) \
  X("ibclr(ud as Integer) as Integer", Common<ibclr>) \
  X("ibconfig(ud as Integer, option as Integer, value as Integer) as Integer", Common<ibconfig>) \
  X("ibdev(boardindex as Integer, pad as Integer, sad as Integer, tmo as Integer, eot as Integer, eos as Integer) as Integer", Common<ibdev>) \
  X("ibeos(ud as Integer, v as Integer) as Integer", Common<ibeos>) \
  X("ibeot(ud as Integer, v as Integer) as Integer", Common<ibeot>) \
  X("iblines(ud as Integer, BYREF gpib_lines as Integer) as Integer", OutValue<iblines>) \
  X("ibln(ud as Integer, pad as Integer, sad as Integer, BYREF listen as Integer) as Integer", OutValue<ibln>) \
  X("ibloc(ud as Integer) as Integer", Common<ibloc>) \
  X("iblck(ud as Integer, v as Integer, LockWaitTime as Integer, BYREF Reserved as Integer) as Integer", HandOnVariable<iblck>) \
  X("ibonl(ud as Integer, v as Integer) as Integer", Common<ibonl>) \
  X("ibpad(ud as Integer, v as Integer) as Integer", Common<ibpad>) \
  X("ibpct(ud as Integer) as Integer", Common<ibpct>) \
  X("ibppc(ud as Integer, v as Integer) as Integer", Common<ibppc>) \
  X("ibrd(ud as Integer, BYREF rd as String, cnt as Integer) as Integer", ReadIntoString<ibrd>) \
  X("ibrda(ud as Integer, BYREF rd as String, cnt as Integer) as Integer", ReadAsync<ibrda>) \
  X("ibrdf(ud as Integer, flname as String) as Integer", Common<ibrdfA>) \
  X("ibrpp(ud as Integer, BYREF ppr as Integer) as Integer", OutValue<ibrpp>) \
  X("ibrsp(ud as Integer, BYREF spr as Integer) as Integer", OutValue<ibrsp>) \
  X("ibsad(ud as Integer, v as Integer) as Integer", Common<ibsad>) \
  X("ibstop(ud as Integer) as Integer", Common<ibstop>) \
  X("ibtmo(ud as Integer, v as Integer) as Integer", Common<ibtmo>) \
  X("ibtrg(ud as Integer) as Integer", Common<ibtrg>) \
  X("ibwait(ud as Integer, mask as Integer) as Integer", Common<ibwait>) \
  X("ibwrt(ud as Integer, wrt as String, cnt as Integer) as Integer", SendBytes<ibwrt>) \
  X("ibwrta(ud as Integer, wrt as String, cnt as Integer) as Integer", SendBytes<ibwrta>) \
  X("ibwrtf(ud as Integer, flname as String) as Integer", Common<ibwrtfA>) \
  X("ibcac(ud as Integer, v as Integer) as Integer", Common<ibcac>) \
  X("ibcmd(ud as Integer, cmd as String, cnt as Integer) as Integer", SendBytes<ibcmd>) \
  X("ibcmda(ud as Integer, cmd as String, cnt as Integer) as Integer", SendBytes<ibcmda>) \
  X("ibdma(ud as Integer, v as Integer) as Integer", Common<ibdma>) \
  X("ibfind(udname as String) as Integer", Common<ibfindA>) \
  X("ibgts(ud as Integer, v as Integer) as Integer", Common<ibgts>) \
  X("ibist(ud as Integer, v as Integer) as Integer", Common<ibist>) \
  X("ibrsc(ud as Integer, v as Integer) as Integer", Common<ibrsc>) \
  X("ibrsv(ud as Integer, v as Integer) as Integer", Common<ibrsv>) \
  X("ibsic(ud as Integer) as Integer", Common<ibsic>) \
  X("ibsre(ud as Integer, v as Integer) as Integer", Common<ibsre>) \
  X("AllSpoll(id as Integer, addr as MemoryBlock, result as MemoryBlock)", Common<AllSpoll>) \
  X("DevClear(id as Integer, addr as Integer)", Common<DevClear>) \
  X("DevClearList(id as Integer, addr as MemoryBlock)", Common<DevClearList>) \
  X("EnableLocal(id as Integer, addr as MemoryBlock)", Common<EnableLocal>) \
  X("EnableRemote(id as Integer, addr as MemoryBlock)", Common<EnableRemote>) \
  X("FindLstn(id as Integer, addr as MemoryBlock, result as MemoryBlock, limit as Integer)", Common<FindLstn>) \
  X("FindRQS(id as Integer, addr as MemoryBlock, result as MemoryBlock)", Common<FindRQS>) \
  X("PassControl(id as Integer, addr as Integer)", Common<PassControl>) \
  X("PPoll(id as Integer, BYREF result as Integer)", OutValue<PPoll>) \
  X("PPollConfig(id as Integer, addr as Integer, limit as Integer, controlVar as Integer )", Common<PPollConfig>) \
  X("PPollUnconfig(id as Integer, addr as MemoryBlock)", Common<PPollUnconfig>) \
  X("RcvRespMsg(id as Integer, BYREF IOBuf as String, IOCount as Integer, controlVar as Integer )", ReadIntoString<RcvRespMsg>) \
  X("ReadStatusByte(id as Integer, addr as Integer, BYREF result as Integer)", OutValue<ReadStatusByte>) \
  X("Receive(id as Integer, addr as Integer, BYREF IOBuf as String, IOCount as Integer, controlVar as Integer )", ReadIntoString<Receive>) \
  X("ReceiveSetup(id as Integer, addr as Integer)", Common<ReceiveSetup>) \
  X("ResetSys(id as Integer, addr as MemoryBlock)", Common<ResetSys>) \
  X("Send(id as Integer, addr as Integer, IOBuf as String, IOCount as Integer, controlVar as Integer )", SendBytes<Send>) \
  X("SendCmds(id as Integer, IOBuf as String, IOCount as Integer)", SendBytes<SendCmds>) \
  X("SendDataBytes(id as Integer, IOBuf as String, IOCount as Integer, controlVar as Integer )", SendBytes<SendDataBytes>) \
  X("SendIFC(id as Integer)", Common<SendIFC>) \
  X("SendList(id as Integer, addr as MemoryBlock, IOBuf as String, IOCount as Integer, controlVar as Integer )", SendBytes<SendList>) \
  X("SendLLO(id as Integer)", Common<SendLLO>) \
  X("SendSetup(id as Integer, addr as MemoryBlock)", Common<SendSetup>) \
  X("SetRWLS(id as Integer, addr as MemoryBlock)", Common<SetRWLS>) \
  X("TestSRQ(id as Integer, BYREF result as Integer)", OutValue<TestSRQ>) \
  X("TestSys(id as Integer, addr as MemoryBlock, result as MemoryBlock)", Common<TestSys>) \
  X("Trigger(id as Integer, addr as Integer)", Common<Trigger>) \
  X("TriggerList(id as Integer, addr as MemoryBlock)", Common<TriggerList>) \
  X("WaitSRQ(id as Integer, BYREF result as Integer)", OutValue<WaitSRQ>)
// clang-format on

// clang-format off
#define ORVANE_CHECK_DECLARATION(declaration, ...) \
  static_assert(declarationMatches(&__VA_ARGS__::handle, declaration), "declaration and handler differ: " declaration);
// clang-format on
ORVANE_CLASS_METHODS(ORVANE_CHECK_DECLARATION)
#undef ORVANE_CHECK_DECLARATION

// Every entry a method could call, not only those the rows above call: each
// argument's role fits its type (the checks of selectRole), and a MemoryBlock
// is taken only where the role says what the block holds, by which
// orvane-host checks the size of the block a script passes.
template <class Role>
constexpr bool kIsBlockRole = false;
// Matches BlockRole over either pointer type, address list or result list. The match is on the
// exact type, so a new role derived from BlockRole would count as no block until it gets its own
// specialization.
template <class Pointer>
constexpr bool kIsBlockRole<BlockRole<Pointer>> = true;

template <abi::EntryId Id, class Roles, std::size_t... I>
constexpr bool blocksHaveUses(std::index_sequence<I...>) {
  // An argument passes if it is no block or if its role has a block use. For AllSpoll, position 0
  // is an integer and passes at once, while positions 1 and 2 are blocks and need a use.
  // selectRole gives BlockRole only to roles with a use, so this guards against a later branch
  // there that breaks the rule. An entry without arguments gives true.
  return (true && ... && (!kIsBlockRole<TypeAt<I, Roles>> || abi::blockUse(kArgRole<Id, I>) != abi::BlockUse::None));
}
// Tells whether an entry has an argument with the role Word, which selectRole rejects with a
// static_assert. It has to be answered before any roles are chosen for the entry, and it is
// constexpr so that an if constexpr can ask it.
constexpr bool suppliedByNoMethod(abi::EntryId id) {
  const abi::EntryRoles& entry = abi::entryRoles(id);
  // Only the first count places belong to arguments. Reading further could take a spare place for
  // a Word argument and wrongly exempt the entry from the checks.
  for (std::size_t i = 0; i < entry.count; ++i)
    if (entry.roles[i] == abi::ArgRole::Word) return true;
  // An entry with no arguments also ends here, and so goes on to the block check, which it passes
  // with an empty index list.
  return false;
}
// Op is a reference to the operation object, so its type has to lose the reference and const
// before OperationTraits can match it. An entry can fail in two ways: a type that does not fit its
// role stops the build inside selectRole with the message given there, while a block without a use
// makes this function return false.
template <const auto& Op>
constexpr bool rolesFitTheEntry() {
  using Traits = OperationTraits<std::remove_cvref_t<decltype(Op)>>;
  // This must stay an if constexpr. With a plain if, the other branch would still be instantiated
  // for an entry with a Word argument, and the static_assert in selectRole would stop the build.
  if constexpr (suppliedByNoMethod(Traits::kId)) {
    // True here means only that the entry is exempt; none of its argument types has been compared
    // with a role.
    return true;
  } else {
    // Naming RolesFor is what runs the type checks, since it instantiates selectRole for each
    // argument. LocalCell suits every entry here because it accepts out-values of 8, 16 and 32
    // bits, where ScriptsVariable insists on 32; the choice does not affect blocks. For ibrda the
    // indices are 0, 1 and 2 and the roles IntegerRole, ReadTargetRole and ReadCountRole, so there
    // is no block and the result is true.
    return blocksHaveUses<Traits::kId, RolesFor<Op, OutPointer::LocalCell>>(
        std::make_index_sequence<Traits::kArgumentCount>{});
  }
}
// Uses only the entry's name and ignores the rest of its row. The name has to be that of an
// operation visible here, which the using directive for orvane::driver provides.
#define ORVANE_CHECK_ENTRY_ROLES(name, ...) \
  static_assert(rolesFitTheEntry<name>(), "a MemoryBlock argument of " #name " has no use the host can check");
// The list comes from the abi headers, so an entry added there is checked without a change here,
// even if no method calls it.
ORVANE_DRIVER_ENTRIES(ORVANE_CHECK_ENTRY_ROLES)
#undef ORVANE_CHECK_ENTRY_ROLES

#define ORVANE_COUNT_ROW(...) +1
static_assert(0 ORVANE_CLASS_METHODS(ORVANE_COUNT_ROW) == 68 && kMethodCount == 68, "68 methods");
#undef ORVANE_COUNT_ROW

}  // namespace

// The cast drops the handler's signature, so nothing after this point can notice a handler that
// disagrees with its declaration; the declarationMatches check above, made from the same rows, is
// what keeps the pair in step. Add methods through the list, not by hand here. The handler comes
// last in a row and is taken as variadic arguments, so a family with commas between its template
// arguments would still work.
const abi::MethodEntry kMethodTable[kMethodCount] = {
#define ORVANE_METHOD_ROW(declaration, ...) \
  {reinterpret_cast<abi::HandlerAddress>(&__VA_ARGS__::handle), nullptr, declaration},
    ORVANE_CLASS_METHODS(ORVANE_METHOD_ROW)
#undef ORVANE_METHOD_ROW
};

}  // namespace orvane::klass
