# One script, recorded and replayed:
#   -DHOST=<orvane-host> -DBENCH_TOOL=<orvane-bench> -DTRACE_TOOL=<orvane-trace> [-DEMULATOR=<wine>]
#   -DCAPTURE_DIR=<dir> -DSIM_DIR=<dir> -DSCRIPT=<file.rbs> -DWORK=<scratch folder>
# A bench file beside the script with its name (name.toml) is the bench it is
# recorded on; without one, the simulator's default bench. A fault file
# beside it (name-recorded-faults.toml) makes the recorded run fail: the
# replay runs without it, on the faults from-trace wrote into the bench.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(recording ${WORK}/recording.jsonl)
set(bench ${WORK}/bench.toml)
set(replay_recording ${WORK}/replay.jsonl)

function(run what)
  execute_process(COMMAND ${EMULATOR} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  string(REPLACE "\r\n" "\n" out "${out}")
  set(${what}_out "${out}" PARENT_SCOPE)
  set(${what}_err "${err}" PARENT_SCOPE)
  set(${what}_code "${code}" PARENT_SCOPE)
endfunction()

# 1. Through the capture driver, on the simulated driver as the real one.
get_filename_component(script_dir ${SCRIPT} DIRECTORY)
get_filename_component(script_name ${SCRIPT} NAME_WE)
if(EXISTS ${script_dir}/${script_name}.toml)
  set(ENV{ORVANE_SIM_BENCH} ${script_dir}/${script_name}.toml)
endif()
set(recorded_faults ${script_dir}/${script_name}-recorded-faults.toml)
if(EXISTS ${recorded_faults})
  set(ENV{ORVANE_SIM_FAULTS} ${recorded_faults})
endif()
set(ENV{ORVANE_CAPTURE_DRIVER} ${SIM_DIR}/GPIB-32.DLL)
set(ENV{ORVANE_CAPTURE_FILE} ${recording})
run(recorded ${HOST} --driver-dir ${CAPTURE_DIR} ${SCRIPT})
unset(ENV{ORVANE_CAPTURE_DRIVER})
unset(ENV{ORVANE_CAPTURE_FILE})
unset(ENV{ORVANE_SIM_FAULTS})
if(recorded_out STREQUAL "" OR NOT EXISTS ${recording})
  message(FATAL_ERROR "the recorded run printed nothing or made no recording (exit ${recorded_code}):\n${recorded_err}")
endif()

# 2. The bench from the recording.
run(converted ${BENCH_TOOL} from-trace ${recording} -o ${bench})
if(NOT converted_code EQUAL 0)
  message(FATAL_ERROR "from-trace failed (exit ${converted_code}):\n${converted_err}")
endif()

if(EXISTS ${recorded_faults})
  file(READ ${bench} bench_text)
  if(NOT bench_text MATCHES "\n\\[\\[fault\\]\\]\n")
    message(FATAL_ERROR "the bench made from a recording with failures holds no fault:\n${bench_text}")
  endif()
endif()

# 3. On that bench, with the plain simulated driver, which records the replay.
set(ENV{ORVANE_SIM_BENCH} ${bench})
set(ENV{ORVANE_SIM_TRACE} ${replay_recording})
run(replayed ${HOST} --driver-dir ${SIM_DIR} ${SCRIPT})
unset(ENV{ORVANE_SIM_TRACE})
if(NOT recorded_out STREQUAL replayed_out OR NOT recorded_code EQUAL replayed_code)
  file(READ ${bench} bench_text)
  message(FATAL_ERROR "the replay differs from the recorded run\n--- recorded (exit ${recorded_code}):\n${recorded_out}"
                      "--- replayed (exit ${replayed_code}):\n${replayed_out}${replayed_err}--- bench:\n${bench_text}")
endif()

# 4. The same calls with the same results, not only the same output.
run(compared ${TRACE_TOOL} diff ${recording} ${replay_recording})
if(NOT compared_code EQUAL 0)
  file(READ ${bench} bench_text)
  message(FATAL_ERROR "orvane-trace diff finds the replay's calls differ from the recording's (exit ${compared_code}):\n"
                      "${compared_out}${compared_err}--- bench:\n${bench_text}")
endif()

# 5. A script with a fault file beside it (NAME-faults.toml): its failures
#    over the default bench and over the bench made from its recording give
#    the same output. The recorded bench names the script's one instrument
#    itself (by its address or its identity), so the fault file is given
#    that name.
get_filename_component(script_dir ${SCRIPT} DIRECTORY)
get_filename_component(script_name ${SCRIPT} NAME_WE)
set(faults ${script_dir}/${script_name}-faults.toml)
if(NOT EXISTS ${faults})
  return()
endif()
unset(ENV{ORVANE_SIM_BENCH})
run(faulted ${HOST} --driver-dir ${SIM_DIR} --faults ${faults} ${SCRIPT})
file(READ ${faults} fault_text)
file(READ ${bench} bench_text)
if(NOT bench_text MATCHES "\nname = \"([^\"]*)\"")
  message(FATAL_ERROR "the recorded bench names no instrument:\n${bench_text}")
endif()
string(REGEX REPLACE "instrument = \"[^\"]*\"" "instrument = \"${CMAKE_MATCH_1}\"" fault_text "${fault_text}")
file(WRITE ${WORK}/recorded-faults.toml "${fault_text}")
run(faulted_replay ${HOST} --driver-dir ${SIM_DIR} --bench ${bench} --faults ${WORK}/recorded-faults.toml ${SCRIPT})
if(faulted_out STREQUAL "" OR NOT faulted_out STREQUAL faulted_replay_out OR NOT faulted_code EQUAL faulted_replay_code)
  message(FATAL_ERROR "the faults over the recorded bench fail otherwise\n--- over the default bench (exit ${faulted_code}):\n"
                      "${faulted_out}${faulted_err}--- over the recorded bench (exit ${faulted_replay_code}):\n"
                      "${faulted_replay_out}${faulted_replay_err}")
endif()

# 6. The same faults through ORVANE_SIM_FAULTS, twice, each run traced: the
#    same calls with the same results at the same simulated times, and the
#    same notes of the faults. Wall-clock times and addresses are left out.
foreach(run_number 1 2)
  set(ENV{ORVANE_SIM_FAULTS} ${faults})
  set(ENV{ORVANE_SIM_TRACE} ${WORK}/faulted-${run_number}.jsonl)
  run(traced ${HOST} --driver-dir ${SIM_DIR} ${SCRIPT})
  unset(ENV{ORVANE_SIM_FAULTS})
  unset(ENV{ORVANE_SIM_TRACE})
  if(NOT traced_out STREQUAL faulted_out)
    message(FATAL_ERROR "ORVANE_SIM_FAULTS and --faults differ\n--- ORVANE_SIM_FAULTS:\n${traced_out}${traced_err}"
                        "--- --faults:\n${faulted_out}")
  endif()
  file(STRINGS ${WORK}/faulted-${run_number}.jsonl lines)
  list(REMOVE_AT lines 0)  # the note that names the command line
  list(JOIN lines "\n" trace)
  string(REGEX REPLACE "\"time\":\"[^\"]*\"" "" trace "${trace}")
  string(REGEX REPLACE "\"us\":[0-9]+" "" trace "${trace}")
  string(REGEX REPLACE "\"word\":-?[0-9]+" "" trace "${trace}")
  set(trace_${run_number} "${trace}")
endforeach()
if(NOT trace_1 MATCHES "\"note\":\"fault ")
  message(FATAL_ERROR "the trace holds no note of a fault:\n${trace_1}")
endif()
if(NOT trace_1 STREQUAL trace_2)
  message(FATAL_ERROR "two runs with the same faults differ: see ${WORK}/faulted-1.jsonl and ${WORK}/faulted-2.jsonl")
endif()
