# The release's version, declared once by project(): a header for the programs
# and a Windows version resource for every file that ships.

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/orvane_version.h @ONLY)
add_library(orvane_version INTERFACE)
target_include_directories(orvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The copyright line of the licence is the one the files carry.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ORVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT ORVANE_COPYRIGHT)
  message(FATAL_ERROR "no copyright line in ${PROJECT_SOURCE_DIR}/LICENSE")
endif()
set(orvane_version_rc_template ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

# orvane_version_resource(<target> <description>): file and product version,
# description, product name and copyright, as Windows shows them in the
# file's properties. Nothing elsewhere.
function(orvane_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(ORVANE_FILE_TYPE VFT_APP)
  else()
    set(ORVANE_FILE_TYPE VFT_DLL)
  endif()
  set(ORVANE_TARGET ${target})
  set(ORVANE_FILE_DESCRIPTION "${description}")
  file(READ ${orvane_version_rc_template} template)
  string(CONFIGURE "${template}" text @ONLY)
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  file(GENERATE OUTPUT ${rc_file} CONTENT "${text}")
  set_source_files_properties(${rc_file} PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${rc_file})
  set_property(GLOBAL APPEND PROPERTY ORVANE_VERSIONED_TARGETS ${target})
endfunction()
