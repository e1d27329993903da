# What a release holds and where: the install rules, and the archive CPack
# makes of them (scripts/package.sh). The layout is declared here only.
#
#   Orvane.dll                      the plugin module (Orvane.so on Linux)
#   tools/                          orvane-host, orvane-bench
#   simulator/                      the simulated GPIB-32.DLL, default-bench.toml
#   simulator/capture/              the capture GPIB-32.DLL
#   docs/  examples/                every user page (Markdown and HTML) and every example script
#   README.txt LICENSE NOTICES.txt CHANGELOG.md

# Programs and libraries by their place in the release.
set(orvane_release_targets
  Orvane=.
  orvane-host=tools
  orvane-bench=tools
  orvane_sim_driver=simulator
  orvane_capture_driver=simulator/capture)

set(orvane_release_built "")
foreach(entry ${orvane_release_targets})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 destination)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
  list(APPEND orvane_release_built ${target})
endforeach()

# Builds only what ships: the release's tests read what `install` puts out.
add_custom_target(orvane_release DEPENDS ${orvane_release_built})
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES ${PROJECT_SOURCE_DIR}/simdriver/bench/default-bench.toml DESTINATION simulator)

# The user pages as they ship: without their parts for developers, and as
# HTML pages with an index (package/make_docs.py, cmark-gfm).
find_package(Python3 COMPONENTS Interpreter)
find_program(ORVANE_CMARK_GFM cmark-gfm)
# Each page NAME.md gives NAME.md and NAME.html; any other file of docs/ (a
# picture a page shows) ships as it is.
file(GLOB orvane_user_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*)
set(orvane_docs_dir ${PROJECT_BINARY_DIR}/package/docs)
set(orvane_shipped_docs ${orvane_docs_dir}/index.html)
foreach(page ${orvane_user_docs})
  get_filename_component(name ${page} NAME)
  if(name MATCHES "^(.*)\\.md$")
    list(APPEND orvane_shipped_docs ${orvane_docs_dir}/${name} ${orvane_docs_dir}/${CMAKE_MATCH_1}.html)
  else()
    list(APPEND orvane_shipped_docs ${orvane_docs_dir}/${name})
  endif()
endforeach()
if(Python3_Interpreter_FOUND AND ORVANE_CMARK_GFM)
  set(orvane_make_docs ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/package/make_docs.py
    ${PROJECT_SOURCE_DIR}/docs ${orvane_docs_dir} ${ORVANE_CMARK_GFM} ${PROJECT_VERSION})
else()
  set(orvane_make_docs ${CMAKE_COMMAND} -E echo "the release's HTML pages need python3 and cmark-gfm (scripts/setup.sh)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_command(OUTPUT ${orvane_shipped_docs}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${orvane_docs_dir}
  COMMAND ${orvane_make_docs}
  DEPENDS ${orvane_user_docs} ${PROJECT_SOURCE_DIR}/package/make_docs.py
  COMMENT "Making the release's pages")
add_custom_target(orvane_release_docs DEPENDS ${orvane_shipped_docs})
add_dependencies(orvane_release orvane_release_docs)
install(FILES ${orvane_shipped_docs} DESTINATION docs)
file(GLOB orvane_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.rbs ${PROJECT_SOURCE_DIR}/examples/*.toml)
install(FILES ${orvane_examples} DESTINATION examples)
install(FILES ${PROJECT_BINARY_DIR}/package/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/package/NOTICES.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

# The Windows archive's text files end their lines with CRLF, whatever
# installed them: this runs after every other rule, on what they installed.
if(WIN32)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/OrvaneCrlf.cmake)
endif()

# Orvane-<version>-<platform>: a ZIP for Windows, a tar.gz for Linux.
if(WIN32)
  set(orvane_platform_name win32)
  set(CPACK_GENERATOR ZIP)
  set(orvane_archive_suffix .zip)
  set(orvane_readme README.txt.in)
else()
  math(EXPR orvane_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(orvane_platform_name linux${orvane_bits})
  set(CPACK_GENERATOR TGZ)
  set(orvane_archive_suffix .tar.gz)
  set(orvane_readme README-linux.txt.in)
endif()
set(ORVANE_PLATFORM_NAME ${orvane_platform_name})
configure_file(${PROJECT_SOURCE_DIR}/package/${orvane_readme} ${PROJECT_BINARY_DIR}/package/README.txt @ONLY)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME ${orvane_platform_name})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${orvane_platform_name})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# One folder named like the archive holds everything, so unpacking never
# scatters the files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
set(ORVANE_RELEASE_ARCHIVE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}${orvane_archive_suffix})
include(CPack)
