// The report after a call of a class method: the call, its result, ibsta in
// hex with its bit names, iberr by name when ERR is set, ibcntl, and the data
// read into BYREF Strings. Used by the interactive prompt and by --trace.
// Laid out from the pieces the driver's trace line is made of (iotrace/call_text.h).
#pragma once

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/script/fault_notes.h"
#include "host/script/interpreter.h"
#include "iotrace/call_text.h"

namespace orvane::script {

// Names of the ibsta bits and iberr codes, taken from the constants the
// class registered (ERR_GPIB ... and EDVR_GPIB ...), without their suffix.
// They view the names of the class's constants, which outlive the report.
class StatusNames {
 public:
  explicit StatusNames(const host::RegisteredClass& definition);
  std::span<const iotrace::CodeName> bits() const { return bits_; }      // in the class's order
  std::span<const iotrace::CodeName> errors() const { return errors_; }  // a code may have several names
  std::int32_t errorBit() const { return errorBit_; }

 private:
  std::vector<iotrace::CodeName> bits_;
  std::vector<iotrace::CodeName> errors_;
  std::int32_t errorBit_ = 0;
};

// Text of bytes read: quoted as the trace quotes them when it is text, a hex dump when binary.
void appendData(std::string& out, std::string_view bytes, std::string_view indent);

class CallReporter : public CallObserver {
 public:
  enum class Form { Text, JsonLines };
  // withPosition: start each report with file:line (for --trace). JSON Lines: one object per call
  // (for a --trace-file whose name ends in .jsonl), always with the position.
  CallReporter(Interpreter& interpreter, std::ostream& out, bool withPosition, Form form = Form::Text)
      : interpreter_(interpreter), out_(out), withPosition_(withPosition), form_(form) {}
  void afterCall(const CallRecord& call) override;
  // The simulated driver's notes of faults, each shown with the call it came in.
  void showFaultNotes(FaultNotes* notes) { faultNotes_ = notes; }

 private:
  void writeJson(const CallRecord& call, const StatusNames& names);
  const StatusNames& namesFor(const host::RegisteredClass& definition);
  Interpreter& interpreter_;
  std::ostream& out_;
  bool withPosition_;
  FaultNotes* faultNotes_ = nullptr;
  Form form_;
  std::uint64_t sequence_ = 0;
  std::map<const host::RegisteredClass*, StatusNames> names_;
};

}  // namespace orvane::script
