# Writes the man page of kestra: help2man over `kestra --help`, with a
# COMMANDS section holding each command's own --help.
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
  escape("${help}" text)
  string(APPEND include ".SS kestra ${command}\n.nf\n${text}\n.fi\n")
  foreach(sub ${subs})
    execute_process(COMMAND ${KESTRA} ${command} ${sub} --help OUTPUT_VARIABLE help)
    escape("${help}" text)
    string(APPEND include ".SS kestra ${command} ${sub}\n.nf\n${text}\n.fi\n")
  endforeach()
endforeach()
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/kestra.h2m "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --section 1
                        --name "the Kestra_App library and its simulated module, from the command line"
                        --include ${dir}/kestra.h2m --output ${OUT} ${KESTRA}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
