# A small recording made, converted and compared with itself, so that the
# benchmark of the recording tools keeps working:
#   -DMAKER=<make_recording> -DBENCH_TOOL=<orvane-bench> -DTRACE_TOOL=<orvane-trace> -DRECORDING=<file> [-DEMULATOR=...]
cmake_minimum_required(VERSION 3.25)
string(REPLACE "\\;" ";" EMULATOR "${EMULATOR}")
foreach(step "${MAKER};1000;${RECORDING}" "${BENCH_TOOL};from-trace;${RECORDING};-o;${RECORDING}.toml"
             "${TRACE_TOOL};diff;${RECORDING};${RECORDING}")
  execute_process(COMMAND ${EMULATOR} ${step} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${step}: exit ${code}\n${out}${err}")
  endif()
endforeach()
