# Reading one of the library's import lists (src/platform/<dll>.def) in a
# CMake script, for the steps that make files from it:
#
# kestra_read_import_list(FILE LIBRARY_VAR CALLS_VAR)
#   LIBRARY_VAR: the DLL the LIBRARY line names;
#   CALLS_VAR:   one entry per call, "name:bytes:ordinal", where bytes is the
#                stdcall argument size (@N; empty for a C function) and
#                ordinal the number of a call imported by ordinal
#                ("@ordinal NONAME"; 0 for a call imported by name).
# A line of another form stops the script, naming the line.
function(kestra_read_import_list file library_var calls_var)
  file(READ ${file} content)
  # Comments start with ';', which is also CMake's list separator.
  string(REPLACE ";" "#" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(in_exports OFF)
  set(library "")
  set(calls)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^LIBRARY[ \t]+([^ \t]+)$")
      set(library ${CMAKE_MATCH_1})
    elseif(line STREQUAL "EXPORTS")
      set(in_exports ON)
    elseif(in_exports AND
           line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@([0-9]+))?([ \t]+@([0-9]+)[ \t]+NONAME)?$")
      set(ordinal 0)
      if(CMAKE_MATCH_5)
        set(ordinal ${CMAKE_MATCH_5})
      endif()
      list(APPEND calls "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}:${ordinal}")
    else()
      message(FATAL_ERROR "${file}: a line of no known form: \"${line}\"")
    endif()
  endforeach()
  if(library STREQUAL "" OR NOT in_exports)
    message(FATAL_ERROR "${file}: no LIBRARY line or no EXPORTS")
  endif()
  set(${library_var} ${library} PARENT_SCOPE)
  set(${calls_var} ${calls} PARENT_SCOPE)
endfunction()

# kestra_write_if_changed(FILE TEXT): a generated file is rewritten only when
# its text changes, so that what depends on it is not rebuilt.
function(kestra_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()
