# Install step of the Windows release: every text file installed so far (all
# but programs and libraries) gets CRLF line ends, for Notepad and for cmd.
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  if(file MATCHES "\\.(exe|dll|EXE|DLL)$" OR NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    continue()
  endif()
  # A file with a zero byte near its start (a picture) is not text.
  file(READ "${file}" head LIMIT 8192 HEX)
  string(REGEX REPLACE "(..)" " \\1" head_bytes "${head}")
  string(FIND "${head_bytes}" " 00" zero_at)
  if(zero_at GREATER_EQUAL 0)
    continue()
  endif()
  file(READ "${file}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${file}" "${text}")
endforeach()
