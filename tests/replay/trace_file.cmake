# orvane-host --trace-file FILE writes the call report to FILE, and nothing of it to standard error.
#   -DHOST=<orvane-host> [-DEMULATOR=<wine>] -DSIM_DIR=<dir> -DSCRIPT=<file> -DEXPECTED=<file> -DWORK=<folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${HOST} --trace-file ${WORK}/calls.txt --driver-dir ${SIM_DIR} ${SCRIPT}
  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "orvane-host --trace-file: exit ${code}, standard error:\n${errors}")
endif()
file(READ ${WORK}/calls.txt report)
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" report "${report}")
if(NOT report STREQUAL expected)
  message(FATAL_ERROR "the call report differs from ${EXPECTED}\n--- got:\n${report}\n--- expected:\n${expected}")
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} --trace-file ${WORK}/no-such-folder/calls.txt --driver-dir ${SIM_DIR} ${SCRIPT}
  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 2 OR NOT errors MATCHES "cannot write the trace file")
  message(FATAL_ERROR "an unwritable --trace-file: exit ${code}, standard error:\n${errors}")
endif()
