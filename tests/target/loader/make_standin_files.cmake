# From one of the library's import lists (src/platform/<dll>.def), writes
#   - DEF_FILE, the module-definition file of the stand-in DLL: every call the
#     library imports is exported under its own name and bound to the
#     stand-in's implementation StandIn_<name>, with the same stdcall argument
#     size. The stand-in links with --disable-stdcall-fixup, so a call without
#     an implementation, or one whose implementation takes another number of
#     argument bytes than the list says, fails the stand-in's link;
#   - CHECK_FILE, a source that asserts that the library's own declaration of
#     each stdcall call (src/platform/<dll>.h) takes the argument bytes the
#     list says. The library's link fixes up a mismatch silently (the import
#     is by undecorated name), and the call then corrupts the stack.
#
# cmake -DLIST_FILE=src/platform/coredll.def -DDEF_FILE=coredll_standin.def
#       -DCHECK_FILE=coredll_declarations.cpp -P make_standin_files.cmake
foreach(var LIST_FILE DEF_FILE CHECK_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(READ ${LIST_FILE} content)
# Comments start with ';', which is also CMake's list separator.
string(REPLACE ";" "#" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

get_filename_component(dll ${LIST_FILE} NAME_WE)
set(def "; Generated from ${LIST_FILE} by make_standin_files.cmake.\n")
string(CONCAT check "// Generated from ${LIST_FILE} by make_standin_files.cmake.\n"
       "#include \"declaration_bytes.h\"\n#include \"platform/${dll}.h\"\n\n")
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
    if(CMAKE_MATCH_2)
      string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 bytes)
      string(APPEND check "static_assert(standin::ArgumentBytes(&::${CMAKE_MATCH_1}) == ${bytes},\n"
             "              \"${CMAKE_MATCH_1}: src/platform/${dll}.h declares another argument size \"\n"
             "              \"than src/platform/${dll}.def\");\n")
    endif()
  else()
    message(FATAL_ERROR "${LIST_FILE}: a line the stand-in cannot take: \"${line}\"")
  endif()
endforeach()
if(library STREQUAL "" OR NOT in_exports)
  message(FATAL_ERROR "${LIST_FILE}: no LIBRARY line or no EXPORTS")
endif()
foreach(pair "DEF_FILE;def" "CHECK_FILE;check")
  list(GET pair 0 file)
  list(GET pair 1 text)
  file(WRITE ${${file}}.new "${${text}}")
  file(COPY_FILE ${${file}}.new ${${file}} ONLY_IF_DIFFERENT)
  file(REMOVE ${${file}}.new)
endforeach()
