#include "host/script/call_report.h"

#include <cstdio>

#include "abi/driver_entries.h"
#include "iotrace/trace_record.h"
#include "platform/library_loader.h"

namespace orvane::script {
namespace {

constexpr std::string_view kSuffix = "_GPIB";

std::string shortName(const std::string& name) {
  if (name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    return name.substr(0, name.size() - kSuffix.size());
  return name;
}

bool singleBit(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return v != 0 && (v & (v - 1)) == 0 && v <= 0x8000;
}

std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "&h%04X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
  return text;
}

// The loader's own words for why the driver does not load, asked for once:
// the host tries the module's search itself and lets go of what it finds.
const std::string& driverLoadReason() {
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
  if (ibsta != errorBit || iberr != 0 || ibcntl == 0) return {};
  const std::string library = abi::kDriverLibraryName;
  const std::string code = " (system error " + std::to_string(ibcntl) + ")";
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

StatusNames::StatusNames(const host::RegisteredClass& definition) {
  const auto& constants = definition.constants;
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const std::string& name = constants[i].declaration.name;
    if (name == "ERR_GPIB") {
      // The status bits follow each other from ERR down to the last single bit.
      for (std::size_t j = i; j < constants.size() && singleBit(constants[j].declaration.value); ++j)
        bits_.emplace_back(static_cast<std::uint32_t>(constants[j].declaration.value),
                           shortName(constants[j].declaration.name));
      errorBit_ = constants[i].declaration.value;
    }
    if (name == "EDVR_GPIB") {
      // The error codes: the run of E... and W... names that starts at EDVR.
      for (std::size_t j = i; j < constants.size(); ++j) {
        const std::string& code = constants[j].declaration.name;
        if (code.empty() || (code[0] != 'E' && code[0] != 'W')) break;
        std::string& entry = errors_[constants[j].declaration.value];
        if (!entry.empty()) entry += '/';
        entry += shortName(code);
      }
    }
  }
}

std::string StatusNames::bitNames(std::int32_t ibsta) const {
  std::string names;
  for (const auto& [bit, name] : bits_) {
    if ((static_cast<std::uint32_t>(ibsta) & bit) == 0) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}

std::string StatusNames::errorName(std::int32_t iberr) const {
  auto found = errors_.find(iberr);
  return found == errors_.end() ? std::string() : found->second;
}

std::string describeData(std::string_view bytes, const std::string& indent) {
  bool text = true;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\n' && byte != '\r' && byte != '\t') || byte >= 127) text = false;
  }
  std::string result = std::to_string(bytes.size()) + " byte" + (bytes.size() == 1 ? "" : "s");
  if (text) {
    result += " \"";
    for (char c : bytes) {
      if (c == '\n') result += "\\n";
      else if (c == '\r') result += "\\r";
      else if (c == '\t') result += "\\t";
      else result += c;
    }
    return result + "\"";
  }
  char line[32];
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::snprintf(line, sizeof line, "%04zX ", row);
    result += "\n" + indent + line;
    std::string ascii;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::snprintf(line, sizeof line, " %02X", byte);
        result += line;
        ascii += byte >= 32 && byte < 127 ? static_cast<char>(byte) : '.';
      } else {
        result += "   ";
      }
    }
    result += "  " + ascii;
  }
  return result;
}

const StatusNames& CallReporter::namesFor(const host::RegisteredClass& definition) {
  auto found = names_.find(&definition);
  if (found == names_.end()) found = names_.emplace(&definition, StatusNames(definition)).first;
  return found->second;
}

void CallReporter::writeJson(const CallRecord& call, const StatusNames& names) {
  using iotrace::jsonString;
  // Appended piece by piece: GCC 12 at -O3 takes a literal + string for an overlapping copy.
  std::string line = "{";
  auto member = [&line](const char* name, const std::string& value) {
    if (line.size() > 1) line += ',';
    line.append("\"").append(name).append("\":").append(value);
  };
  auto list = [](const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) text += ',';
      text += items[i];
    }
    return text.append("]");
  };
  member("seq", std::to_string(++sequence_));
  member("time", jsonString(iotrace::wallTimeNow()));
  if (call.position.file != nullptr) {
    member("script", jsonString(*call.position.file));
    member("line", std::to_string(call.position.line));
  }
  member("method", jsonString(call.method->declaration.name));
  std::vector<std::string> arguments;
  for (const std::string& text : call.argumentTexts) arguments.push_back(jsonString(text));
  member("args", list(arguments));
  if (call.result) member("result", std::to_string(*call.result));
  if (const auto ibsta = interpreter_.readIntegerProperty(*call.instance, "ibsta")) {
    member("ibsta", std::to_string(*ibsta));
    std::vector<std::string> bits;
    const std::string names_ = names.bitNames(*ibsta);
    for (std::size_t from = 0; from < names_.size();) {
      const std::size_t end = std::min(names_.find(' ', from), names_.size());
      bits.push_back(jsonString(names_.substr(from, end - from)));
      from = end + 1;
    }
    member("bits", list(bits));
    const auto iberr = interpreter_.readIntegerProperty(*call.instance, "iberr");
    const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl");
    if (iberr) member("iberr", std::to_string(*iberr));
    if (names.errorBit() != 0 && (*ibsta & names.errorBit()) != 0 && iberr) {
      const std::string failure = bindingFailure(*ibsta, *iberr, ibcntl.value_or(0), names.errorBit());
      if (!failure.empty()) member("failure", jsonString(failure));
      else if (const std::string name = names.errorName(*iberr); !name.empty()) member("error", jsonString(name));
    }
  }
  if (const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl"))
    member("ibcntl", std::to_string(*ibcntl));
  if (!call.outputs.empty()) {
    std::vector<std::string> outputs;
    for (const CallRecord::Output& output : call.outputs) {
      std::string item = "{\"variable\":";
      item.append(jsonString(output.variable)).append(",");
      if (output.isString) item.append(iotrace::jsonBytes(iotrace::Bytes(output.bytes.begin(), output.bytes.end())));
      else item.append("\"value\":").append(std::to_string(output.integer));
      outputs.push_back(item.append("}"));
    }
    member("out", list(outputs));
  }
  out_ << line << "}\n";
  out_.flush();
}

void CallReporter::afterCall(const CallRecord& call) {
  const host::RegisteredClass& definition = call.instance->definition();
  const StatusNames& names = namesFor(definition);
  if (form_ == Form::JsonLines) {
    writeJson(call, names);
    return;
  }
  std::string report;
  if (withPosition_ && call.position.file != nullptr)
    report += *call.position.file + ":" + std::to_string(call.position.line) + ": ";
  report += call.method->declaration.name + "(";
  for (std::size_t i = 0; i < call.argumentTexts.size(); ++i) report += (i == 0 ? "" : ", ") + call.argumentTexts[i];
  report += ")";
  if (call.result) report += " = " + std::to_string(*call.result);
  report += "\n";
  const std::string indent = "    ";
  if (faultNotes_ != nullptr)
    for (const std::string& note : faultNotes_->take()) report += indent + note + "\n";
  if (const auto ibsta = interpreter_.readIntegerProperty(*call.instance, "ibsta")) {
    report += indent + "ibsta  " + hex(*ibsta);
    const std::string bits = names.bitNames(*ibsta);
    if (!bits.empty()) report += "  " + bits;
    report += "\n";
    const bool error = names.errorBit() != 0 && (*ibsta & names.errorBit()) != 0;
    if (error) {
      if (const auto iberr = interpreter_.readIntegerProperty(*call.instance, "iberr")) {
        const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl");
        const std::string failure = bindingFailure(*ibsta, *iberr, ibcntl.value_or(0), names.errorBit());
        const std::string name = names.errorName(*iberr);
        if (!failure.empty()) report += indent + failure + "\n";
        else report += indent + "iberr  " + std::to_string(*iberr) + (name.empty() ? "" : "  " + name) + "\n";
      }
    }
  }
  if (const auto ibcntl = interpreter_.readIntegerProperty(*call.instance, "ibcntl"))
    report += indent + "ibcntl " + std::to_string(*ibcntl) + "\n";
  for (const CallRecord::Output& output : call.outputs) {
    report += indent + output.variable + " = ";
    report += output.isString ? describeData(output.bytes, indent + "  ") : std::to_string(output.integer);
    report += "\n";
  }
  out_ << report;
  out_.flush();
}

}  // namespace orvane::script
