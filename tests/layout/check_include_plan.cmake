cmake_minimum_required(VERSION 3.25)
# Fails listing every #include "folder/..." in a product folder that the plan
# below does not allow. Each row names a folder and the folders it may
# include besides itself. Tests, fuzz targets and benchmarks sit above
# everything and are not checked.
#
#   plugin                         the module's entry and registration
#   class                          the class Orvane
#   driver                         DriverBinding
#   hostaccess                     the host's services and value access
#   abi, platform                  shared facts; the only platform code
#
#   beside them: iotrace (trace format), drivercore (the NI-488.2 driver
#   core's bus contract) < simdriver (a bus of simulated instruments),
#   capture < benchtool, tracetool, host (tools and the stand-in host)
set(plan
  "abi:"
  "platform:abi"
  "hostaccess:abi,platform"
  "driver:abi,platform,hostaccess"
  "class:abi,platform,hostaccess,driver"
  "plugin:abi,platform,hostaccess,driver,class"
  "iotrace:abi,platform"
  "drivercore:abi,platform"
  "simdriver:abi,platform,iotrace,drivercore"
  "capture:abi,platform,iotrace"
  "benchtool:abi,platform,iotrace,drivercore,simdriver"
  "tracetool:abi,platform,iotrace,drivercore,simdriver,benchtool"
  "host:abi,platform,iotrace,drivercore,simdriver,capture")

set(known "")
foreach(row IN LISTS plan)
  string(REGEX REPLACE ":.*" "" folder "${row}")
  list(APPEND known "${folder}")
endforeach()

set(violations "")
foreach(row IN LISTS plan)
  string(REGEX REPLACE ":.*" "" folder "${row}")
  string(REGEX REPLACE "^[^:]*:" "" allowed_text "${row}")
  string(REPLACE "," ";" allowed "${allowed_text}")
  list(APPEND allowed "${folder}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
      if(NOT target IN_LIST known)
        continue()  # a build folder's generated header, or a library's
      endif()
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${name}: ${line} (${folder} may include only ${allowed_text})")
      endif()
    endforeach()
  endforeach()
endforeach()

# Build helpers too: a folder's CMake code uses only the shared cmake/ ones.
foreach(folder IN LISTS known)
  file(GLOB_RECURSE lists "${ROOT}/${folder}/CMakeLists.txt" "${ROOT}/${folder}/*.cmake")
  foreach(list_file IN LISTS lists)
    file(STRINGS "${list_file}" uses REGEX "(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)}/[A-Za-z0-9_]+/[^ )]*\\.cmake")
    foreach(line IN LISTS uses)
      string(REGEX MATCH "}/([A-Za-z0-9_]+)/[^ )]*\\.cmake" match "${line}")
      if(NOT CMAKE_MATCH_1 STREQUAL "cmake" AND NOT CMAKE_MATCH_1 STREQUAL "${folder}")
        file(RELATIVE_PATH name "${ROOT}" "${list_file}")
        list(APPEND violations "${name}: uses ${CMAKE_MATCH_1}/'s build helper")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "includes that cross the folder plan upward:\n  ${report}")
endif()
