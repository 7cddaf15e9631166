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
#     is by undecorated name), and the call then corrupts the stack;
#   - BINDINGS_FILE (when given), the list as the ARM loader test binds it:
#     STANDIN_BINDING("DLL", name, ordinal) per call, ordinal 0 for a call
#     imported by name.
#
# cmake -DLIST_FILE=src/platform/coredll.def -DDEF_FILE=coredll_standin.def
#       -DCHECK_FILE=coredll_declarations.cpp -P make_standin_files.cmake
foreach(var LIST_FILE DEF_FILE CHECK_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/KestraImportList.cmake)
kestra_read_import_list(${LIST_FILE} library calls)

get_filename_component(dll ${LIST_FILE} NAME_WE)
string(CONCAT def "; Generated from ${LIST_FILE} by make_standin_files.cmake.\n"
       "LIBRARY ${library}\nEXPORTS\n")
string(CONCAT check "// Generated from ${LIST_FILE} by make_standin_files.cmake.\n"
       "#include \"declaration_bytes.h\"\n#include \"platform/${dll}.h\"\n\n")
set(bindings "// Generated from ${LIST_FILE} by make_standin_files.cmake.\n")
foreach(call IN LISTS calls)
  string(REGEX MATCH "^([^:]*):([^:]*):([^:]*)$" call "${call}")
  set(name ${CMAKE_MATCH_1})
  set(bytes "${CMAKE_MATCH_2}")
  set(ordinal ${CMAKE_MATCH_3})
  set(decorated ${name})
  if(NOT bytes STREQUAL "")
    set(decorated ${name}@${bytes})
  endif()
  # A call imported by ordinal is exported at that ordinal.
  set(at_ordinal "")
  if(ordinal)
    set(at_ordinal " @${ordinal}")
  endif()
  string(APPEND def "    ${decorated} = StandIn_${decorated}${at_ordinal}\n")
  string(APPEND bindings "STANDIN_BINDING(\"${library}\", ${name}, ${ordinal})\n")
  if(NOT bytes STREQUAL "")
    string(APPEND check "static_assert(standin::ArgumentBytes(&::${name}) == ${bytes},\n"
           "              \"${name}: src/platform/${dll}.h declares another argument size \"\n"
           "              \"than src/platform/${dll}.def\");\n")
  endif()
endforeach()
kestra_write_if_changed(${DEF_FILE} "${def}")
kestra_write_if_changed(${CHECK_FILE} "${check}")
if(DEFINED BINDINGS_FILE)
  kestra_write_if_changed(${BINDINGS_FILE} "${bindings}")
endif()
