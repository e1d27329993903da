cmake_minimum_required(VERSION 3.25)
# Fails listing every header with a using-directive at namespace scope: it
# would bring the whole namespace into every file that includes the header.
# In the house style (.clang-format) a declaration at namespace scope starts
# its line, while one inside a function body is indented, which stays allowed.
set(violations "")
# Every folder of the tree but the builds' (and the browser tests' node modules).
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(headers "")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${ROOT}/${folder}" AND NOT folder MATCHES "^(build|\\.)")
    file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h")
    list(APPEND headers ${found})
  endif()
endforeach()
foreach(header IN LISTS headers)
  if(header MATCHES "/node_modules/")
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
