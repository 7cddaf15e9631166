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

file(READ ${LIST_FILE} content)
# Comments start with ';', which is also CMake's list separator.
string(REPLACE ";" "#" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(def "; Generated from ${LIST_FILE} by KestraArmImports.cmake.\n")
string(CONCAT thunks "@ Generated from ${LIST_FILE} by KestraArmImports.cmake.\n"
       "\t.syntax unified\n\t.thumb\n")
set(in_exports OFF)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^LIBRARY[ \t]+([^ \t]+)$")
    string(APPEND def "LIBRARY ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "EXPORTS")
    set(in_exports ON)
    string(APPEND def "EXPORTS\n")
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?([ \t]+@[0-9]+[ \t]+NONAME)?$")
    set(name ${CMAKE_MATCH_1})
    # DATA: the import library gives only the slot __imp_<name>; the code
    # symbol <name> is the thunk below.
    string(APPEND def "    ${name}${CMAKE_MATCH_3} DATA\n")
    string(CONCAT thunks "${thunks}"
           "\t.def ${name}\n\t.scl 2\n\t.type 32\n\t.endef\n"
           "\t.section .text$${name},\"xr\",one_only,${name}\n"
           "\t.globl ${name}\n\t.p2align 2\n\t.thumb_func\n"
           "${name}:\n"
           "\tldr.w ip, 1f\n\tldr.w ip, [ip]\n\tbx ip\n"
           "\t.p2align 2\n1:\n\t.long __imp_${name}\n")
  else()
    message(FATAL_ERROR "${LIST_FILE}: a line the ARM import library cannot take: \"${line}\"")
  endif()
endforeach()
foreach(pair "DEF_FILE;def" "THUNKS_FILE;thunks")
  list(GET pair 0 file)
  list(GET pair 1 text)
  file(WRITE ${${file}}.new "${${text}}")
  file(COPY_FILE ${${file}}.new ${${file}} ONLY_IF_DIFFERENT)
  file(REMOVE ${${file}}.new)
endforeach()
