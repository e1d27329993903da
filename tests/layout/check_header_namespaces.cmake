cmake_minimum_required(VERSION 3.25)
# Fails listing every header with a using-directive at namespace scope: it
# would bring the whole namespace into every file that includes the header.
# In the house style (.clang-format) a declaration at namespace scope starts
# its line, while one inside a function body is indented, which stays allowed.
set(violations "")
file(GLOB_RECURSE headers RELATIVE "${ROOT}" "${ROOT}/*.h")
foreach(header IN LISTS headers)
  if(header MATCHES "^(build|node_modules)/|/node_modules/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${header}" directives REGEX "^using namespace ")
  foreach(line IN LISTS directives)
    list(APPEND violations "${header}: ${line}")
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "using-directives at namespace scope in headers:\n  ${report}")
endif()
