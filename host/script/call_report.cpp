/*
 * Turns each finished class method call into a report on a stream, either an indented text block
 * or one JSON object on a line. afterCall is the way in: it gets the status names for the
 * instance's class, built once per class and kept, then writes the text itself or hands the call
 * to writeJson. Both forms read ibsta, iberr and ibcntl from the instance at that moment, so they
 * show its state as it stands when the report is made. When ERR is set, both first ask whether the
 * driver could not be bound, and name the iberr code only if that was not the case.
 */
#include "host/script/call_report.h"

#include <cstdio>

#include "abi/driver_entries.h"
#include "iotrace/trace_record.h"
#include "platform/library_loader.h"

namespace orvane::script {
namespace {

constexpr std::string_view kSuffix = "_GPIB";

// The name without its suffix: a view of the constant's own name.
std::string_view shortName(std::string_view name) {
  // The strict comparison leaves a name that is nothing but the suffix whole, so no name becomes
  // empty; ERR_GPIB becomes ERR.
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) name.remove_suffix(kSuffix.size());
  return name;
}

// Subtracting one and masking clears the lowest set bit: 0x4000 & 0x3FFF is 0 and passes, while
// 0xC000 leaves 0x8000 and fails. The work is done unsigned so that the smallest negative value
// does not overflow.
bool singleBit(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return v != 0 && (v & (v - 1)) == 0 && v <= 0x8000;
}

// The loader's own words for why the driver does not load, asked for once:
// the host tries the module's search itself and lets go of what it finds.
const std::string& driverLoadReason() {
  // The static is filled on the first call, and that answer is given for the rest of the run, even
  // if a later load would end differently. An empty text means this attempt did load the library.
  static const std::string reason = [] {
    const platform::LibraryHandle library = platform::loadSystemLibrary(abi::kDriverLibraryName);
    if (library == nullptr) return std::string(platform::lastLoaderMessage());
    platform::releaseLibrary(library);
    return std::string();
  }();
  return reason;
}

// The module reports a driver it could not bind as ERR alone, iberr 0 and
// the system's error code as the count; said in words, not as EDVR. A driver
// the module did load stays loaded, and its own EDVR (a bad descriptor, with
// whatever count an earlier call left) is reported as the driver's, unless
// the module found the driver without the entry the call needs.
std::string bindingFailure(std::int32_t ibsta, std::int32_t iberr, std::int32_t ibcntl, std::int32_t errorBit) {
  // The whole word must equal the error bit: with ERR as 0x8000, an ibsta of 0x8100 is no binding
  // failure. An empty result tells the callers to report iberr by its name instead.
  if (ibsta != errorBit || iberr != 0 || ibcntl == 0) return {};
  const std::string library = abi::kDriverLibraryName;
  const std::string code = " (system error " + std::to_string(ibcntl) + ")";
  // A missing entry is settled before the loaded check, because the library can then be loaded and
  // that check would discard the failure.
  const bool lacksEntry = ibcntl == static_cast<std::int32_t>(platform::kErrorEntryNotFound);
  if (!lacksEntry && platform::isLibraryLoaded(abi::kDriverLibraryName)) return {};
  if (ibcntl == static_cast<std::int32_t>(platform::kErrorModuleNotFound)) {
    const std::string& reason = driverLoadReason();
    return library + " could not be loaded" + code + (reason.empty() ? "" : ": " + reason);
  }
  if (lacksEntry) return library + " lacks an entry or status variable this call needs" + code;
  return library + " could not be used" + code;
}

}  // namespace

// Both lists depend on the order in which the class registered its constants: each starts at its
// marker name and runs on until a constant no longer fits. Reordering them, or putting another
// constant in between, changes which names are found.
StatusNames::StatusNames(const host::RegisteredClass& definition) {
  const auto& constants = definition.constants;
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const std::string& name = constants[i].declaration.name;
    if (name == "ERR_GPIB") {
      // The status bits follow each other from ERR down to the last single bit.
      for (std::size_t j = i; j < constants.size() && singleBit(constants[j].declaration.value); ++j)
        bits_.push_back({constants[j].declaration.value, shortName(constants[j].declaration.name)});
      // Stays 0 for a class without ERR_GPIB, and the reports then never treat a call as failed.
      errorBit_ = constants[i].declaration.value;
    }
    if (name == "EDVR_GPIB") {
      // The error codes: the run of E... and W... names that starts at EDVR.
      for (std::size_t j = i; j < constants.size(); ++j) {
        const std::string& code = constants[j].declaration.name;
        // Only the first letter is tested, so a constant starting with E or W placed right after
        // the codes would be taken for one of them.
        if (code.empty() || (code[0] != 'E' && code[0] != 'W')) break;
        errors_.push_back({constants[j].declaration.value, shortName(code)});
      }
    }
  }
}

// Text follows the count on the same line; a dump starts each row with its own line break. Neither
// ends with one, so the caller adds it.
void appendData(std::string& out, std::string_view bytes, std::string_view indent) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  iotrace::appendDecimal(out, static_cast<std::int64_t>(bytes.size()));
  out += bytes.size() == 1 ? " byte" : " bytes";
  if (iotrace::printableText(data, bytes.size())) {
    out += ' ';
    iotrace::appendQuoted(out, data, bytes.size(), iotrace::Escape::Hex);
    return;
  }
  char line[32];
  // Sixteen bytes a row: 20 bytes give rows 0000 and 0010, the second with 4 bytes and 12 blank
  // cells of three characters, which keep the text column aligned.
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::snprintf(line, sizeof line, "%04zX ", row);
    out.append("\n").append(indent).append(line);
    std::string ascii;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::snprintf(line, sizeof line, " %02X", byte);
        out += line;
        ascii += byte >= 32 && byte < 127 ? static_cast<char>(byte) : '.';
      } else {
        out += "   ";
      }
    }
    out.append("  ").append(ascii);
  }
}

// The key is the definition's address. Map entries do not move, so the returned reference stays
// good when other classes are added.
const StatusNames& CallReporter::namesFor(const host::RegisteredClass& definition) {
  auto found = names_.find(&definition);
  if (found == names_.end()) found = names_.emplace(&definition, StatusNames(definition)).first;
  return found->second;
}

void CallReporter::writeJson(const CallRecord& call, const StatusNames& names) {
  using iotrace::appendDecimal;
  // Appended piece by piece: GCC 12 at -O3 takes a literal + string for an overlapping copy.
  std::string line = "{";
  // Adds the comma and the key, then returns the line itself for the value to be appended. A line
  // longer than its opening brace already has a member, hence the size test.
  auto member = [&line](const char* name) -> std::string& {
    if (line.size() > 1) line += ',';
    return line.append("\"").append(name).append("\":");
  };
  appendDecimal(member("seq"), static_cast<std::int64_t>(++sequence_));
  member("time").append(iotrace::jsonString(iotrace::wallTimeNow()));
  if (call.position.file != nullptr) {
    member("script").append(iotrace::jsonString(*call.position.file));
    appendDecimal(member("line"), call.position.line);
  }
  member("method").append(iotrace::jsonString(call.method->declaration.name));
  member("args") += '[';
  for (std::size_t i = 0; i < call.argumentTexts.size(); ++i) {
    if (i) line += ',';
    line += iotrace::jsonString(call.argumentTexts[i]);
  }
  line += ']';
  if (call.result) appendDecimal(member("result"), *call.result);
  if (const auto ibsta = interpreter_.readIntegerProperty(*call.instance, "ibsta")) {
    appendDecimal(member("ibsta"), *ibsta);
    member("bits") += '[';
    iotrace::appendBitNamesJson(line, *ibsta, names.bits());
    line += ']';
    const auto iberr = interpreter_.readIntegerProperty(*call.instance, "iberr");
    const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl");
    if (iberr) appendDecimal(member("iberr"), *iberr);
    // At most one of failure and error is written. A missing ibcntl counts as 0, which
    // bindingFailure never takes for a system error.
    if (names.errorBit() != 0 && (*ibsta & names.errorBit()) != 0 && iberr) {
      const std::string failure = bindingFailure(*ibsta, *iberr, ibcntl.value_or(0), names.errorBit());
      std::string name;
      if (!failure.empty()) member("failure").append(iotrace::jsonString(failure));
      else if (iotrace::appendErrorName(name, *iberr, names.errors()))
        member("error").append(iotrace::jsonString(name));
    }
  }
  if (const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl"))
    appendDecimal(member("ibcntl"), *ibcntl);
  if (!call.outputs.empty()) {
    member("out") += '[';
    for (std::size_t i = 0; i < call.outputs.size(); ++i) {
      const CallRecord::Output& output = call.outputs[i];
      // The comma after the variable's name is already in place, so each branch below has to
      // supply a further member.
      line.append(i ? ",{\"variable\":" : "{\"variable\":").append(iotrace::jsonString(output.variable)) += ',';
      if (output.isString) line += iotrace::jsonBytes(iotrace::Bytes(output.bytes.begin(), output.bytes.end()));
      else appendDecimal(line.append("\"value\":"), output.integer);
      line += '}';
    }
    line += ']';
  }
  out_ << line << "}\n";
  out_.flush();
}

void CallReporter::afterCall(const CallRecord& call) {
  using iotrace::appendDecimal;
  const host::RegisteredClass& definition = call.instance->definition();
  const StatusNames& names = namesFor(definition);
  if (form_ == Form::JsonLines) {
    writeJson(call, names);
    return;
  }
  std::string report;
  if (withPosition_ && call.position.file != nullptr) {
    report.append(*call.position.file) += ':';
    appendDecimal(report, call.position.line);
    report += ": ";
  }
  iotrace::appendCall(
      report, call.method->declaration.name, call.argumentTexts.size(),
      [&](std::string& out, std::size_t i) { out += call.argumentTexts[i]; }, call.result.has_value(),
      [&](std::string& out) { appendDecimal(out, *call.result); });
  report += '\n';
  constexpr std::string_view indent = "    ", kDumpIndent = "      ";
  // A word's names follow it after two spaces; a word without any has none.
  auto appendNames = [&report](bool named) {
    // Takes back the two spaces written just before the names, so it must be called straight after
    // them, with nothing appended when named is false.
    if (!named) report.resize(report.size() - 2);
  };
  if (faultNotes_ != nullptr)
    for (const std::string& note : faultNotes_->take()) report.append(indent).append(note) += '\n';
  if (const auto ibsta = interpreter_.readIntegerProperty(*call.instance, "ibsta")) {
    report.append(indent) += "ibsta  ";
    iotrace::appendHex(report, static_cast<std::uint32_t>(*ibsta), 4, iotrace::HexNotation::Basic);
    report += "  ";
    appendNames(iotrace::appendBitNames(report, *ibsta, names.bits()));
    report += '\n';
    const bool error = names.errorBit() != 0 && (*ibsta & names.errorBit()) != 0;
    if (error) {
      if (const auto iberr = interpreter_.readIntegerProperty(*call.instance, "iberr")) {
        const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl");
        const std::string failure = bindingFailure(*ibsta, *iberr, ibcntl.value_or(0), names.errorBit());
        if (!failure.empty()) {
          report.append(indent).append(failure) += '\n';
        } else {
          report.append(indent) += "iberr  ";
          appendDecimal(report, *iberr);
          report += "  ";
          appendNames(iotrace::appendErrorName(report, *iberr, names.errors()));
          report += '\n';
        }
      }
    }
  }
  // Shown whether or not the call failed, and also when a failure line above has already given the
  // same number as the system error.
  if (const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl")) {
    report.append(indent) += "ibcntl ";
    appendDecimal(report, *ibcntl);
    report += '\n';
  }
  for (const CallRecord::Output& output : call.outputs) {
    report.append(indent).append(output.variable) += " = ";
    // Dump rows are indented two columns deeper than the variable's line, so they read as
    // belonging to it.
    if (output.isString) appendData(report, output.bytes, kDumpIndent);
    else appendDecimal(report, output.integer);
    report += '\n';
  }
  // The report is built in full before it is written, and flushed so that it can be read before
  // the next call starts.
  out_ << report;
  out_.flush();
}

}  // namespace orvane::script
