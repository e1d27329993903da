# One script, recorded and replayed:
#   -DHOST=<orvane-host> -DBENCH_TOOL=<orvane-bench> [-DEMULATOR=<wine>] -DCAPTURE_DIR=<dir>
#   -DSIM_DIR=<dir> -DSCRIPT=<file.rbs> -DWORK=<scratch folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(recording ${WORK}/recording.jsonl)
set(bench ${WORK}/bench.toml)

function(run what)
  execute_process(COMMAND ${EMULATOR} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  string(REPLACE "\r\n" "\n" out "${out}")
  set(${what}_out "${out}" PARENT_SCOPE)
  set(${what}_err "${err}" PARENT_SCOPE)
  set(${what}_code "${code}" PARENT_SCOPE)
endfunction()

# 1. Through the capture driver, on the simulated driver as the real one.
set(ENV{ORVANE_CAPTURE_DRIVER} ${SIM_DIR}/GPIB-32.DLL)
set(ENV{ORVANE_CAPTURE_FILE} ${recording})
run(recorded ${HOST} --driver-dir ${CAPTURE_DIR} ${SCRIPT})
unset(ENV{ORVANE_CAPTURE_DRIVER})
unset(ENV{ORVANE_CAPTURE_FILE})
if(recorded_out STREQUAL "" OR NOT EXISTS ${recording})
  message(FATAL_ERROR "the recorded run printed nothing or made no recording (exit ${recorded_code}):\n${recorded_err}")
endif()

# 2. The bench from the recording.
run(converted ${BENCH_TOOL} from-trace ${recording} -o ${bench})
if(NOT converted_code EQUAL 0)
  message(FATAL_ERROR "from-trace failed (exit ${converted_code}):\n${converted_err}")
endif()

# 3. On that bench, with the plain simulated driver.
set(ENV{ORVANE_SIM_BENCH} ${bench})
run(replayed ${HOST} --driver-dir ${SIM_DIR} ${SCRIPT})
if(NOT recorded_out STREQUAL replayed_out OR NOT recorded_code EQUAL replayed_code)
  file(READ ${bench} bench_text)
  message(FATAL_ERROR "the replay differs from the recorded run\n--- recorded (exit ${recorded_code}):\n${recorded_out}"
                      "--- replayed (exit ${replayed_code}):\n${replayed_out}${replayed_err}--- bench:\n${bench_text}")
endif()
