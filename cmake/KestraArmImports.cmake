# From one of the library's import lists (src/platform/<dll>.def), writes for
# the ARM target build
#   - DEF_FILE, the list as llvm-dlltool takes it for ARM: the names without
#     their stdcall argument size (@N), which ARM names do not carry; a call
#     imported by ordinal keeps "@ordinal NONAME";
#   - THUNKS_FILE, an import thunk of our own for every call: it loads the
#     call's import slot through a literal word (one HIGHLOW relocation, the
#     only kind CE 7's loader applies besides ABSOLUTE) and jumps to it.
#     lld's own ARM thunks load the slot's address with movw/movt. Each thunk
#     is a section of its own that the link drops unless the library calls
#     it, so that only the calls made become imports.
#
# cmake -DLIST_FILE=src/platform/coredll.def -DDEF_FILE=coredll_arm.def
#       -DTHUNKS_FILE=coredll_thunks.s -P KestraArmImports.cmake
foreach(var LIST_FILE DEF_FILE THUNKS_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/KestraImportList.cmake)
kestra_read_import_list(${LIST_FILE} library calls)

string(CONCAT def "; Generated from ${LIST_FILE} by KestraArmImports.cmake.\n"
       "LIBRARY ${library}\nEXPORTS\n")
string(CONCAT thunks "@ Generated from ${LIST_FILE} by KestraArmImports.cmake.\n"
       "\t.syntax unified\n\t.thumb\n")
foreach(call IN LISTS calls)
  string(REGEX MATCH "^([^:]*):([^:]*):([^:]*)$" call "${call}")
  set(name ${CMAKE_MATCH_1})
  set(ordinal ${CMAKE_MATCH_3})
  set(by_ordinal "")
  if(ordinal)
    set(by_ordinal " @${ordinal} NONAME")
  endif()
  # DATA: the import library gives only the slot __imp_<name>; the code
  # symbol <name> is the thunk below.
  string(APPEND def "    ${name}${by_ordinal} DATA\n")
  string(CONCAT thunks "${thunks}"
         "\t.def ${name}\n\t.scl 2\n\t.type 32\n\t.endef\n"
         "\t.section .text$${name},\"xr\",one_only,${name}\n"
         "\t.globl ${name}\n\t.p2align 2\n\t.thumb_func\n"
         "${name}:\n"
         "\tldr.w ip, 1f\n\tldr.w ip, [ip]\n\tbx ip\n"
         "\t.p2align 2\n1:\n\t.long __imp_${name}\n")
endforeach()
kestra_write_if_changed(${DEF_FILE} "${def}")
kestra_write_if_changed(${THUNKS_FILE} "${thunks}")
