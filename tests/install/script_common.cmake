# What the scripts of the installed tree and of the package share: their
# arguments, running a command that must succeed, the flags clients are
# built with, and the pkg-config flags of a tree.
foreach(var SOURCE_DIR BINARY_DIR WORK_DIR ${SCRIPT_NEEDS})
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

# Runs a command in the build folder; OUTPUT names a variable for its output.
function(run)
  cmake_parse_arguments(R "" "OUTPUT" "" ${ARGN})
  execute_process(COMMAND ${R_UNPARSED_ARGUMENTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err WORKING_DIRECTORY ${BINARY_DIR})
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${R_UNPARSED_ARGUMENTS}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# A sanitized library needs clients built with the sanitizer's runtime; every
# client is built with every warning an error.
set(client_flags "")
if(SANITIZE)
  set(client_flags -fsanitize=address,undefined)
endif()
string(REPLACE ";" " " client_flags_text "${client_flags}")
set(warnings -Wall -Wextra -Wpedantic -Werror)

# The compiler and linker flags pkg-config gives for the library of the tree
# whose pkg-config folder is `dir`.
function(pkg_config_flags dir out)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${dir})
  run(${PKG_CONFIG} --cflags --libs Kestra_App OUTPUT flags)
  string(STRIP "${flags}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
find_program(CC cc REQUIRED)
find_program(CXX c++ REQUIRED)
