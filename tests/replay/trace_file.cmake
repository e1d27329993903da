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

# A name ending in .jsonl gets JSON Lines: one object per call, each with its script line.
execute_process(COMMAND ${EMULATOR} ${HOST} --trace-file ${WORK}/calls.jsonl --driver-dir ${SIM_DIR} ${SCRIPT}
  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE code)
file(STRINGS ${WORK}/calls.jsonl lines)
list(LENGTH lines count)
string(REGEX MATCHALL "\nscripts/trace.rbs:[0-9]+: " calls "\n${expected}")
list(LENGTH calls expected_count)
list(GET lines 2 third)
set(third_expected "\"script\":\"scripts/trace.rbs\",\"line\":7,\"method\":\"ibrd\",\"args\":[\"32\",\"answer\",\"100\"],\"result\":8448,\"ibsta\":8448,\"bits\":[\"END\",\"CMPL\"],\"iberr\":0,\"ibcntl\":28,\"out\":[{\"variable\":\"answer\",\"hex\":\"4f5256414e452053494d2c444d4d2d3130302c303030312c312e300a\",\"text\":\"ORVANE SIM,DMM-100,0001,1.0\\n\"}]}")
string(FIND "${third}" "${third_expected}" at)
if(NOT code EQUAL 0 OR NOT count EQUAL expected_count OR at EQUAL -1 OR NOT third MATCHES "^{\"seq\":3,\"time\":\"[0-9T:.-]+Z\",")
  message(FATAL_ERROR "orvane-host --trace-file calls.jsonl: exit ${code}, ${count} lines for ${expected_count} calls; the third:\n${third}\nexpected to hold:\n${third_expected}")
endif()
