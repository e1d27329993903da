// The [[fault]] kinds, each by its trigger forms, with the statuses a
// program sees: one table, run on the simulated driver directly
// (tests/simdriver) and through the module (tests/class).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/gpib_codes.h"

namespace orvane::test_support {

// The bench every case runs on: a meter at pad 9 of gpib0.
inline constexpr const char* kFaultBench = R"(
[[instrument]]
name = "meter"
primary_address = 9

  [[instrument.reading]]
  query = "MEAS?"
  value = 1.5
  format = "%.2f"
)";

// What a program does to the meter (opened with a 100 ms time limit).
class FaultProgram {
 public:
  virtual ~FaultProgram() = default;
  // A snapshot of the status words taken as each call returns, because they describe only the last
  // call and the next one replaces them. The iberr value means something only while ERR is set in
  // ibsta.
  struct Outcome {
    std::int32_t ibsta = 0;
    std::int32_t iberr = 0;
    std::string bytes;  // read, or the status byte of a serial poll
  };
  virtual Outcome write(const std::string& message) = 0;
  virtual Outcome read() = 0;
  virtual Outcome waitForService() = 0;           // ibwait(meter, RQS | TIMO)
  virtual Outcome serialPoll() = 0;               // ibrsp
  virtual void advance(std::int64_t micros) = 0;  // simulated time passes between calls
};

// One call and what it must give. The helpers below fill it by position, so a field moved or
// inserted here changes what they all mean. A bit of ibsta named in neither mask goes unchecked.
struct FaultStep {
  enum class Op { Write, Read, WaitForService, SerialPoll, Advance } op;
  std::string bytes;        // Write: the message; else the bytes expected
  std::int32_t set = 0;     // ibsta bits that must be set
  std::int32_t clear = 0;   // ibsta bits that must be clear
  // The default is -1 and not 0 because 0 is itself an error code, EDVR.
  std::int32_t error = -1;  // iberr, when ERR is set
  std::int64_t micros = 0;  // Advance
};

namespace fault_steps {
// Passing shows only that the bytes were taken without error. Whether an answer follows is left to
// the read step after it, as when a no_response fault lets the write through and the read then
// times out.
inline FaultStep write(std::string message) {
  return {FaultStep::Op::Write, std::move(message), gpib::CMPL, gpib::ERR};
}
// The clear mask is 0, so the error code alone tells one failure from another, such as ENOL from
// EBUS.
inline FaultStep writeFails(std::int32_t error, std::string message = "MEAS?\n") {
  return {FaultStep::Op::Write, std::move(message), gpib::ERR, 0, error};
}
// The bytes include the terminator, and END is required: the right text arriving without its end
// marker fails the step, which is how the no_eoi cases differ from a normal reading.
inline FaultStep read(std::string bytes) {
  return {FaultStep::Op::Read, std::move(bytes), gpib::END | gpib::CMPL, gpib::ERR};
}
// Timed out with the bytes that came.
inline FaultStep readTimesOut(std::string bytes = "") {
  // With the default, the step also requires that not one byte came. END must be clear, since a
  // message that ended would not have run into the time limit.
  return {FaultStep::Op::Read, std::move(bytes), gpib::ERR | gpib::TIMO, gpib::END, gpib::EABO};
}
// TIMO must be clear, so that a bus failure reported at once is not confused with a read that
// waited out its limit.
inline FaultStep readFails(std::int32_t error) { return {FaultStep::Op::Read, "", gpib::ERR, gpib::TIMO, error}; }
inline FaultStep serviceRequested() { return {FaultStep::Op::WaitForService, "", gpib::RQS, gpib::ERR | gpib::TIMO}; }
// Running out of time in a wait is a normal result, so ERR must be clear here, whereas a read that
// times out sets ERR and TIMO together.
inline FaultStep noServiceRequest() { return {FaultStep::Op::WaitForService, "", gpib::TIMO, gpib::RQS | gpib::ERR}; }
inline FaultStep waitFails(std::int32_t error) { return {FaultStep::Op::WaitForService, "", gpib::ERR, 0, error}; }
// Compares the whole status byte, not just the request bit. In srq_at_time the fault gives
// status_byte 1 and the poll must return 0x41: that 1 plus the service request bit 0x40.
inline FaultStep polled(std::uint8_t status) {
  return {FaultStep::Op::SerialPoll, std::string(1, static_cast<char>(status)), gpib::CMPL, gpib::ERR};
}
// The zeros and -1 are there only to reach the last field; no status is checked for this step.
inline FaultStep advance(std::int64_t micros) { return {FaultStep::Op::Advance, "", 0, 0, -1, micros}; }
}  // namespace fault_steps

// The steps share one meter and one clock, so each depends on those before it. The name also
// becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct FaultCase {
  const char* name;    // kind and trigger form
  const char* faults;  // the [[fault]] tables, after the bench
  std::vector<FaultStep> steps;
};

// GoogleTest finds this by the argument's namespace and so shows the case's name in its output.
inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<FaultCase>& faultCases() {
  using namespace fault_steps;
  using namespace gpib;
  // Times are worked out against the 100 ms limit, which a timed-out read uses up. In
  // busy_at_time_for_a_while the fault lasts 150 ms: the first read gives up at 100 ms, the second
  // is still waiting at 150 ms and gets its answer. An *ESR? of 128 is the power-on bit; 136 adds
  // 8, the device error bit.
  static const std::vector<FaultCase> cases = {
      {"power_off_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"power_off\"\non = \"MEAS?\"\n",
       {write("MEAS?\n"), readTimesOut(), writeFails(ENOL), readTimesOut()}},
      {"power_off_at_time_then_power_on",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"power_off\"\nat = \"1ms\"\nlasts = \"1s\"\n",
       {advance(2000), writeFails(ENOL), readTimesOut(), advance(2000000), write("*ESR?\n"), read("128\n")}},
      {"no_response_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"no_response\"\non = \"MEAS?\"\noccurrence = 2\n",
       {write("MEAS?\n"), read("1.50\n"), write("MEAS?\n"), readTimesOut(), write("MEAS?\n"), read("1.50\n")}},
      {"no_response_at_time",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"no_response\"\nat = \"0us\"\nlasts = \"50ms\"\n",
       {write("MEAS?\n"), readTimesOut(), write("MEAS?\n"), read("1.50\n")}},
      {"no_response_times",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"no_response\"\non = \"MEASure?\"\ntimes = 2\n",
       {write("MEAS?\n"), readTimesOut(), write("meas?\n"), readTimesOut(), write("MEAS?\n"), read("1.50\n")}},
      {"slow_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"slow\"\non = \"MEAS?\"\ndelay = \"1s\"\n",
       {write("MEAS?\n"), readTimesOut(), advance(1000000), read("1.50\n")}},
      {"slow_at_time",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"slow\"\nat = \"0us\"\nlasts = \"10ms\"\ndelay = \"500ms\"\n",
       {write("MEAS?\n"), readTimesOut(), advance(500000), read("1.50\n"), write("MEAS?\n"), read("1.50\n")}},
      {"garbled_response",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEAS?\"\nresponse = \"9.99\"\n",
       {write("MEAS?\n"), read("9.99\n"), write("MEAS?\n"), read("1.50\n")}},
      {"garbled_response_hex_at_time",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\nat = \"0us\"\nlasts = \"1ms\"\nresponse_hex = \"FF "
       "00\"\n",
       {write("MEAS?\n"), read(std::string("\xFF\x00", 2))}},
      {"garbled_truncate",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"garbled\"\non = \"MEAS?\"\ntruncate = 2\n",
       {write("MEAS?\n"), read("1.")}},
      {"no_eoi_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"no_eoi\"\non = \"MEAS?\"\n",
       {write("MEAS?\n"), readTimesOut("1.50\n"), write("MEAS?\n"), read("1.50\n")}},
      {"no_eoi_at_time",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"no_eoi\"\nat = \"0us\"\n",
       {write("MEAS?\n"), readTimesOut("1.50\n"), write("MEAS?\n"), readTimesOut("1.50\n")}},
      {"error_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\non = \"MEAS?\"\ncode = -310\nmessage = \"Hardware "
       "\\\"fault\\\"\"\n",
       {write("MEAS?\n"), read("1.50\n"), write("SYST:ERR?\n"), read("-310,\"Hardware \"\"fault\"\"\"\n"),
        write("*ESR?\n"), read("136\n"), write("SYST:ERR?\n"), read("0,\"No error\"\n")}},
      {"error_at_time_device_code",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"error\"\nat = \"0us\"\ncode = 42\n",
       {write("SYST:ERR?\n"), read("42,\"Error\"\n"), write("*ESR?\n"), read("136\n")}},
      {"srq_at_time",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"srq\"\nat = \"5ms\"\nstatus_byte = 1\n",
       {serviceRequested(), polled(0x41)}},
      {"srq_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"srq\"\non = \"MEAS?\"\nstatus_byte = 0x50\n",
       {write("MEAS?\n"), serviceRequested(), polled(0x50), read("1.50\n")}},
      {"busy_on_message",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"busy\"\non = \"*OPC?\"\n",
       {write("*OPC?\n"), readTimesOut(), advance(60000000), readTimesOut()}},
      {"busy_at_time_for_a_while",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"busy\"\nat = \"0us\"\nlasts = \"150ms\"\n",
       {write("*OPC?\n"), readTimesOut(), read("1\n")}},
      {"busy_holds_what_follows_wai",
       "[[fault]]\ninstrument = \"meter\"\nkind = \"busy\"\nat = \"0us\"\nlasts = \"150ms\"\n",
       {write("*WAI\n"), write("MEAS?\n"), readTimesOut(), read("1.50\n")}},
      {"srq_stuck_at_time", "[[fault]]\nboard = \"gpib0\"\nkind = \"srq_stuck\"\nat = \"0us\"\n", {waitFails(ESRQ)}},
      {"srq_stuck_on_message",
       "[[fault]]\nboard = \"GPIB0\"\nkind = \"srq_stuck\"\non = \"MEAS?\"\n",
       {noServiceRequest(), write("MEAS?\n"), waitFails(ESRQ)}},
      {"bus_error_at_time",
       "[[fault]]\nboard = \"gpib0\"\nkind = \"bus_error\"\nat = \"0us\"\n",
       {writeFails(EBUS), readFails(EBUS)}},
      {"bus_error_on_message_for_a_while",
       "[[fault]]\nboard = \"gpib0\"\nkind = \"bus_error\"\non = \"MEAS?\"\nlasts = \"1s\"\n",
       {write("MEAS?\n"), readFails(EBUS), advance(1000000), write("MEAS?\n"), read("1.50\n")}},
      {"no_listeners_at_time_for_a_while",
       "[[fault]]\nboard = \"gpib0\"\nkind = \"no_listeners\"\nat = \"0us\"\nlasts = \"1s\"\n",
       {writeFails(ENOL), readTimesOut(), advance(1000000), write("MEAS?\n"), read("1.50\n")}},
      {"no_listeners_on_message",
       "[[fault]]\nboard = \"gpib0\"\nkind = \"no_listeners\"\non = \"MEAS?\"\noccurrence = 2\n",
       {write("MEAS?\n"), read("1.50\n"), write("MEAS?\n"), readTimesOut(), writeFails(ENOL)}},
  };
  return cases;
}

// Runs the case's steps, each checked against what the program saw.
inline void runFaultCase(FaultProgram& program, const FaultCase& c) {
  using Op = FaultStep::Op;
  // The checks are EXPECTs, so a failed step does not stop the run, and later failures may only
  // follow from the first.
  for (std::size_t n = 0; n < c.steps.size(); ++n) {
    const FaultStep& step = c.steps[n];
    SCOPED_TRACE("step " + std::to_string(n + 1));
    FaultProgram::Outcome seen;
    switch (step.op) {
      // Goes straight to the next step, past the status checks, since no driver call was made.
      case Op::Advance: program.advance(step.micros); continue;
      case Op::Write: seen = program.write(step.bytes); break;
      case Op::Read:
        seen = program.read();
        // Compares lengths too, so a zero byte in a garbled answer counts and a shortened answer
        // fails.
        EXPECT_EQ(seen.bytes, step.bytes);
        break;
      case Op::WaitForService: seen = program.waitForService(); break;
      case Op::SerialPoll:
        seen = program.serialPoll();
        EXPECT_EQ(seen.bytes, step.bytes);
        break;
    }
    // Every bit of the mask must be on: for a timed-out read, ERR without TIMO fails.
    EXPECT_EQ(seen.ibsta & step.set, step.set) << std::hex << "ibsta 0x" << seen.ibsta;
    EXPECT_EQ(seen.ibsta & step.clear, 0) << std::hex << "ibsta 0x" << seen.ibsta;
    if (step.error >= 0) { EXPECT_EQ(seen.iberr, step.error); }
  }
}

}  // namespace orvane::test_support
