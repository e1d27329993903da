cmake_minimum_required(VERSION 3.25)
# Runs clang-format --dry-run -Werror over every C++ file of the tree but
# the build folders and installed packages.
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.cpp" "${ROOT}/*.h")
list(FILTER sources EXCLUDE REGEX "^(build|\\.git)/|/node_modules/")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${sources}
  WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE result ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "files that do not keep the house style (run clang-format -i on them):\n${report}")
endif()
