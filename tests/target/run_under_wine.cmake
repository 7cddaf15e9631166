# Runs the loader test of the 32-bit target build under wine: Kestra_App.dll
# loaded by a real PE loader beside the stand-in platform DLLs.
#
# The wine prefix is this build's own (PREFIX), made on the first run. Wine
# leaves background processes (its server, services) that keep inherited
# pipes open, so nothing here reads a pipe: the prefix is started with its
# output to /dev/null and every run writes to files that are read afterwards.
# Each run is bounded by a timeout. Wine only warns when an import has no
# implementation and binds a stub that fails when called: such a warning
# fails the test here.
# WINESERVER, when given, is waited for after the prefix is made.
foreach(var WINE PREFIX PROGRAM OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
# No Mono or Gecko installer, no display: the test is a console program.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# The prefix: made once; one left half-made by an interrupted run is made anew.
set(ready ${PREFIX}/kestra-prefix-ready)
if(NOT EXISTS ${ready})
  file(REMOVE_RECURSE ${PREFIX})
  set(ENV{WINEDEBUG} "-all")
  execute_process(COMMAND ${WINE} wineboot.exe --init
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
    TIMEOUT 300 RESULT_VARIABLE rc)
  # The server writes the prefix's registry when it ends, a few seconds after
  # its last client.
  if(rc EQUAL 0 AND WINESERVER)
    execute_process(COMMAND ${WINESERVER} --wait
      INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
      TIMEOUT 120 RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix ${PREFIX} (${rc})")
  endif()
  file(WRITE ${ready} "")
endif()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(out ${OUTPUT_DIR}/loader_test.out)
set(err ${OUTPUT_DIR}/loader_test.err)
file(REMOVE ${out} ${err})
get_filename_component(program_dir ${PROGRAM} DIRECTORY)
set(ENV{WINEDEBUG} "warn+module")
execute_process(COMMAND ${WINE} ${PROGRAM}
  WORKING_DIRECTORY ${program_dir}
  INPUT_FILE /dev/null OUTPUT_FILE ${out} ERROR_FILE ${err}
  TIMEOUT 120 RESULT_VARIABLE rc)

# The program's text output has Windows line ends.
set(report "")
if(EXISTS ${out})
  file(READ ${out} report)
  string(REPLACE "\r" "" report "${report}")
endif()
set(warnings "")
if(EXISTS ${err})
  file(STRINGS ${err} warnings REGEX "No implementation for")
endif()
message("${report}")

set(problems "")
if(warnings)
  string(REPLACE ";" "\n" warnings "${warnings}")
  string(APPEND problems "imports the stand-ins do not export:\n${warnings}\n")
endif()
if(NOT rc EQUAL 0)
  string(APPEND problems "the loader test ended with ${rc}\n")
endif()
if(NOT report MATCHES "loader test: [0-9]+ checks, 0 failed")
  string(APPEND problems "the loader test did not report its checks as passed\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}wine's messages: ${err}")
endif()
