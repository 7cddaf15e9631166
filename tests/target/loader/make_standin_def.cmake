# Writes the module-definition file of a stand-in DLL from one of the
# library's import lists (src/platform/<dll>.def): every call the library
# imports is exported under its own name and bound to the stand-in's
# implementation StandIn_<name>, with the same stdcall argument size. The
# stand-in links with --disable-stdcall-fixup, so a call without an
# implementation, or one whose implementation takes a different number of
# argument bytes than the list says, fails the stand-in's link.
#
# cmake -DLIST_FILE=src/platform/coredll.def -DDEF_FILE=coredll_standin.def -P make_standin_def.cmake
foreach(var LIST_FILE DEF_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(READ ${LIST_FILE} content)
# Comments start with ';', which is also CMake's list separator.
string(REPLACE ";" "#" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(def "; Generated from ${LIST_FILE} by make_standin_def.cmake.\n")
set(in_exports OFF)
set(library "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^LIBRARY[ \t]+([^ \t]+)$")
    set(library ${CMAKE_MATCH_1})
    string(APPEND def "LIBRARY ${library}\n")
  elseif(line STREQUAL "EXPORTS")
    set(in_exports ON)
    string(APPEND def "EXPORTS\n")
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?$")
    string(APPEND def "    ${CMAKE_MATCH_1}${CMAKE_MATCH_2} = StandIn_${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
  else()
    message(FATAL_ERROR "${LIST_FILE}: a line the stand-in cannot take: \"${line}\"")
  endif()
endforeach()
if(library STREQUAL "" OR NOT in_exports)
  message(FATAL_ERROR "${LIST_FILE}: no LIBRARY line or no EXPORTS")
endif()
file(WRITE ${DEF_FILE}.new "${def}")
file(COPY_FILE ${DEF_FILE}.new ${DEF_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${DEF_FILE}.new)
