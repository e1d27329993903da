# orvane-host's failures that must be loud: each row is an input, a part of
# what it must say on standard error (a regular expression) and its exit code.
#   -DHOST=<exe> [-DEMULATOR=<wine>] -DSIM_DIR=<folder> -DCAPTURE_DIR=<folder>
#   -DMISSING_REAL_DRIVER=<a full path where no driver is> -DDEVICE=<a device's path>
cmake_minimum_required(VERSION 3.25)

set(failures "")
# row(<name> <exit code> <expected on standard error> [ENV VAR=value] ARGS <arguments>...)
function(row name exit_code expected)
  cmake_parse_arguments(ROW "" "ENV" "ARGS" ${ARGN})
  set(command ${HOST} ${ROW_ARGS})
  if(EMULATOR)
    set(command ${EMULATOR} ${command})
  endif()
  if(ROW_ENV)
    set(command ${CMAKE_COMMAND} -E env ${ROW_ENV} ${command})
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  string(REPLACE "\r\n" "\n" errors "${errors}")
  if(NOT result STREQUAL "${exit_code}" OR NOT errors MATCHES "${expected}")
    set(failures "${failures}\n--- ${name}: exit code ${result} (expected ${exit_code}), standard error:\n${errors}\n(expected to match: ${expected})\n" PARENT_SCOPE)
  endif()
endfunction()

row(ScriptIsAFolder 2 "cannot read the script scripts: is a folder, not a file"
  ARGS --driver-dir ${SIM_DIR} scripts)
row(ScriptIsADevice 2 "cannot read the script ${DEVICE}: is a device, not a file"
  ARGS --driver-dir ${SIM_DIR} ${DEVICE})
row(ScriptIsMissing 2 "cannot read the script no-such-script.rbs: [^\n]+"
  ARGS --driver-dir ${SIM_DIR} no-such-script.rbs)
row(ModuleIsMissing 2 "cannot load the module no-such-module.dll \\(system error 126\\): [^\n]+"
  ARGS --module no-such-module.dll scripts/no-driver.rbs)
row(DriverFolderIsMissing 2 "the driver folder no-such-folder does not exist"
  ARGS --driver-dir no-such-folder scripts/no-driver.rbs)
row(DriverFolderHasNoDriver 2 "the driver folder scripts holds no GPIB-32.DLL"
  ARGS --driver-dir scripts scripts/no-driver.rbs)
row(BenchWithFaults 2 "scripts/two-faults-bench.toml \\(--bench\\) has 2 faults:\nscripts/two-faults-bench.toml:3: [^\n]+\nscripts/two-faults-bench.toml:5: "
  ARGS --bench scripts/two-faults-bench.toml --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(BenchIsMissing 2 "no-such-bench.toml \\(--bench\\) has 1 fault:\nno-such-bench.toml: [^\n]+"
  ARGS --bench no-such-bench.toml --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(BenchOfTheEnvironmentWithFaults 2 "two-faults-bench.toml \\(ORVANE_SIM_BENCH\\) has 2 faults:\n[^\n]*two-faults-bench.toml:3: "
  ENV ORVANE_SIM_BENCH=scripts/two-faults-bench.toml ARGS --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(FaultFileWithFaults 2 "scripts/two-faults-faults.toml \\(--faults\\) has 2 faults:\nscripts/two-faults-faults.toml:2: instrument 'nobody' is not on the bench\nscripts/two-faults-faults.toml:5: a fault needs 'on'"
  ARGS --faults scripts/two-faults-faults.toml --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(FaultFileOfTheEnvironmentWithFaults 2 "two-faults-faults.toml \\(ORVANE_SIM_FAULTS\\) has 2 faults:\n"
  ENV ORVANE_SIM_FAULTS=scripts/two-faults-faults.toml ARGS --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(FaultFileOverABenchWithoutItsInstrument 2 "fault-recovery-faults.toml \\(--faults\\) has 2 faults:\n[^\n]*fault-recovery-faults.toml:5: instrument 'dmm' is not on the bench\n"
  ARGS --bench scripts/meter-bench.toml --faults ../../examples/fault-recovery-faults.toml --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(FaultNotesBesideTheCallTheyChange 0 "fault-recovery.rbs:17: ibwrt\\([0-9]+, \"MEAS:VOLT:DC\\?\\\\n\", 14\\) = [0-9]+\n    fault [^\n]*fault-recovery-faults.toml:4: no_response dmm: no answer to MEAS:VOLT:DC\\? \\(match 3\\)\n    ibsta  &h0100  CMPL\n"
  ARGS --trace --faults ../../examples/fault-recovery-faults.toml --driver-dir ${SIM_DIR} ../../examples/fault-recovery.rbs)
row(DriverNotFoundSaidInWords 0 "ibfind\\(\"dmm\"\\) = -1\n    ibsta  &h8000  ERR\n    GPIB-32.DLL could not be loaded \\(system error 126\\): [^\n]+\n"
  ARGS --trace scripts/no-driver.rbs)
row(BadDescriptorIsTheDriversOwnError 0 "bad-descriptor.rbs:8: ibrd\\(-1, answer, 100\\) = 32768\n    ibsta  &h8000  ERR\n    iberr  0  EDVR\n    ibcntl 6\n    answer = 4 bytes \"keep\"\n"
  ARGS --trace --driver-dir ${SIM_DIR} scripts/bad-descriptor.rbs)
row(DriverNotFoundHintedOnceWithTheSimulator 0
  "^orvane-host: no GPIB-32.DLL was found, so every call fails \\(ERR, system error 126\\); [^\n]*pass --driver-dir simulator\n$"
  ARGS scripts/no-driver-calls.rbs)
row(CaptureDriverWithoutARealDriver 0
  "orvane-host: the GPIB-32.DLL found answers every call as a missing driver \\(ERR, system error 126\\): the capture driver [^\n]* it looked for ${MISSING_REAL_DRIVER} \\(ORVANE_CAPTURE_DRIVER\\); [^\n]*pass --driver-dir simulator\n$"
  ENV ORVANE_CAPTURE_DRIVER=${MISSING_REAL_DRIVER} ARGS --driver-dir ${CAPTURE_DIR} scripts/no-driver-calls.rbs)
row(BenchWithoutADriver 0 "^orvane-host: --bench has no effect: no GPIB-32.DLL is found; [^\n]*--driver-dir simulator\norvane-host: no GPIB-32.DLL was found"
  ARGS --bench ${BENCH} scripts/no-driver.rbs)
row(BenchWithAnotherDriver 0 "^orvane-host: --bench has no effect: the GPIB-32.DLL found is not the simulated driver; [^\n]*\n$"
  ARGS --bench ${BENCH} --driver-dir ${OTHER_DRIVER_DIR} scripts/no-driver.rbs)
row(BenchWithTheSimulatedDriver 0 "^$"
  ARGS --bench ${BENCH} --driver-dir ${SIM_DIR} scripts/no-driver.rbs)
row(MemoryBlockBeyondTheHostsMemory 1 "scripts/huge-memory-block.rbs:1:26: a MemoryBlock of 2147483647 bytes cannot be made"
  ARGS scripts/huge-memory-block.rbs)
row(StringBeyondTheHostsMemory 1 "scripts/string-doubling.rbs:4:3: out of memory"
  ARGS scripts/string-doubling.rbs)

if(failures)
  message(FATAL_ERROR "loud failures that were not:${failures}")
endif()
