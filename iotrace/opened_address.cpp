/*
 * Reads from a trace record which descriptor a call opened and which board, pad and sad it leads
 * to. openedAddress first asks openedDescriptor whether the call succeeded, then takes ibdev's own
 * arguments or, failing that, the record's `found`.
 */
#include "iotrace/opened_address.h"

#include "abi/gpib_codes.h"

namespace orvane::iotrace {

std::string addressText(const OpenedAddress& a) {
  std::string text = "gpib" + std::to_string(a.board);
  if (!a.pad) return text;
  text += " pad " + std::to_string(*a.pad);
  if (a.sad != 0) text += " sad " + std::to_string(a.sad);
  return text;
}

bool opensDescriptor(const TraceRecord& r) { return r.entry == "ibdev" || r.entry == "ibfindA"; }

std::optional<std::string> findName(const TraceRecord& r) {
  if (r.entry != "ibfindA" || r.arguments.empty() || !r.arguments[0].bytes) return std::nullopt;
  const Bytes& name = *r.arguments[0].bytes;
  return std::string(name.begin(), name.end());
}

std::optional<std::int32_t> openedDescriptor(const TraceRecord& r) {
  if (!opensDescriptor(r) || !r.result || *r.result < 0 || *r.result > INT32_MAX) return std::nullopt;
  // A result of 0 or more does not count as success while the recorded status has ERR set.
  if (r.hasStatus && (r.ibsta & gpib::ERR) != 0) return std::nullopt;
  return static_cast<std::int32_t>(*r.result);
}

std::optional<OpenedAddress> openedAddress(const TraceRecord& r) {
  if (!openedDescriptor(r)) return std::nullopt;
  if (r.entry == "ibdev" && r.arguments.size() >= 3) {
    // A sad outside 0x60..0x7E becomes 0, so that two calls without a secondary address compare
    // equal: 96 stays 96, while 5 becomes 0.
    const auto sad = static_cast<int>(r.arguments[2].word);
    return OpenedAddress{static_cast<int>(r.arguments[0].word), static_cast<int>(r.arguments[1].word),
                         sad >= 0x60 && sad <= 0x7E ? sad : 0};
  }
  if (r.found) {
    OpenedAddress address{r.found->board, {}, 0};
    if (r.found->pad) address.pad = *r.found->pad;
    if (address.pad && r.found->sad && *r.found->sad >= 0x60 && *r.found->sad <= 0x7E) address.sad = *r.found->sad;
    return address;
  }
  return std::nullopt;
}

bool closesDescriptor(const TraceRecord& r) {
  return r.entry == "ibonl" && r.arguments.size() >= 2 && r.arguments[1].word == 0;
}

}  // namespace orvane::iotrace
