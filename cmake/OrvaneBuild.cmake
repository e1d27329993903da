# Shared build settings for every target of the project.

# Release builds ship stripped binaries: no symbol tables beyond the exports.
option(ORVANE_STRIP "strip every linked library and program" OFF)
if(ORVANE_STRIP)
  add_link_options(-s)
endif()

# Checked builds stop at the first broken invariant (abi/invariant.h).
option(ORVANE_INVARIANTS "check the code's invariants at run time" OFF)
if(ORVANE_INVARIANTS)
  add_compile_definitions(ORVANE_CHECK_INVARIANTS=1)
endif()

function(orvane_warnings target)
  # C++ only: the resource compiler gets the same options.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Werror>")
endfunction()

# On Windows: no mingw runtime DLLs, only system DLLs are imported.
function(orvane_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
  endif()
endfunction()

# A library built as GPIB-32.DLL in a folder of its own, so that each variant
# can be put on the library search path alone.
function(orvane_driver_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  orvane_warnings(${target})
  orvane_static_runtime(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "GPIB-32" SUFFIX ".DLL"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers/${ARG_FOLDER}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers/${ARG_FOLDER})
  if(WIN32)
    # stdcall entries exported under their plain names, without @N.
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
endfunction()
