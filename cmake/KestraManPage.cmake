# Writes the man page of kestra: help2man over `kestra --help`, with a
# COMMANDS section holding each command's own --help, and one EXIT STATUS
# and one ENVIRONMENT section. The tool's help ends every command's text
# with the same footer (the board, the exit status); the page gives it once,
# in its own sections.
foreach(var KESTRA HELP2MAN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${KESTRA} --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kestra --help failed")
endif()
# The commands named in a help text's "Subcommands:" list.
function(subcommands help out)
  set(names "")
  string(FIND "${help}" "Subcommands:\n" at)
  if(NOT at EQUAL -1)
    string(REGEX REPLACE ".*Subcommands:\n" "" list "${help}")
    string(REGEX REPLACE "\n\n.*" "" list "${list}")
    string(REPLACE "\n" ";" lines "${list}")
    foreach(line ${lines})
      if(line MATCHES "^  ([a-z0-9-]+)")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The footer every command's help ends with, from its first line on.
set(footer_start "The board is --board DIR")
function(without_footer text out)
  string(FIND "${text}" "${footer_start}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${text}" 0 ${at} text)
  endif()
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as troff lines: backslashes doubled, and a line that starts
# with a dot or a quote kept from being read as a request.
function(escape text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Each command's help, and each of its subcommands'.
set(include "[COMMANDS]\n")
subcommands("${top}" commands)
foreach(command ${commands})
  if(command STREQUAL "completion")
    continue()
  endif()
  execute_process(COMMAND ${KESTRA} ${command} --help OUTPUT_VARIABLE help)
  subcommands("${help}" subs)
  without_footer("${help}" help)
  escape("${help}" text)
  string(APPEND include ".SS kestra ${command}\n.nf\n${text}\n.fi\n")
  foreach(sub ${subs})
    execute_process(COMMAND ${KESTRA} ${command} ${sub} --help OUTPUT_VARIABLE help)
    without_footer("${help}" help)
    escape("${help}" text)
    string(APPEND include ".SS kestra ${command} ${sub}\n.nf\n${text}\n.fi\n")
  endforeach()
endforeach()
string(APPEND include "[ENVIRONMENT]
.TP
.B KESTRA_BOARD
The board directory to work on when \\fB\\-\\-board\\fR DIR is not given.
.TP
.B XDG_STATE_HOME
Without either, the tool works on the default board in
\\fI$XDG_STATE_HOME/kestra/board\\fR (\\fI~/.local/state/kestra/board\\fR when it is
unset), created with the defaults on first use. Create others with
\\fBkestra board create\\fR DIR.
[EXIT STATUS]
The same for every command:
.TP
.B 0
done;
.TP
.B 1
the library or the board reported a failure (the message on standard error names it);
.TP
.B 2
a usage error.
")
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/kestra.h2m "${include}")
# help2man reads the tool's own help through a wrapper that leaves out the
# footer the sections above give.
file(MAKE_DIRECTORY ${dir}/help2man)
file(WRITE ${dir}/help2man/kestra
     "#!/bin/sh\n\"${KESTRA}\" \"$@\" | sed '/^${footer_start}/,$d'\n")
file(CHMOD ${dir}/help2man/kestra PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${HELP2MAN} --no-info --section 1
                        --name "the Kestra_App library and its simulated module, from the command line"
                        --include ${dir}/kestra.h2m --output ${OUT} ${dir}/help2man/kestra
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
