foreach(var SOURCE_DIR BINARY_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

function(run)
  cmake_parse_arguments(R "" "OUTPUT" "" ${ARGN})
  execute_process(COMMAND ${R_UNPARSED_ARGUMENTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${R_UNPARSED_ARGUMENTS}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# A sanitized library needs clients built with the sanitizer's runtime.
set(client_flags "")
if(SANITIZE)
  set(client_flags -fsanitize=address,undefined)
endif()
string(REPLACE ";" " " client_flags_text "${client_flags}")

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
foreach(file bin/kestra include/Kestra_App.h lib/libKestra_App.so lib/libkestra_sim.so
             lib/cmake/Kestra_App/Kestra_AppConfig.cmake lib/pkgconfig/Kestra_App.pc
             share/man/man1/kestra.1 share/bash-completion/completions/kestra)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# A board made by the installed tool, for both clients.
set(board ${WORK_DIR}/board)
run(${prefix}/bin/kestra board create ${board} --revision 3)
set(ENV{KESTRA_BOARD} ${board})
set(expected "0x6D783675 0x07010300\n")

# With CMake.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/client -B ${WORK_DIR}/cmake-client
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${client_flags_text}" "-DCMAKE_EXE_LINKER_FLAGS=${client_flags_text}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-client)
run(${WORK_DIR}/cmake-client/client OUTPUT out)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the CMake client printed '${out}', not '${expected}'")
endif()

# With pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC cc REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs Kestra_App OUTPUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} ${client_flags} ${SOURCE_DIR}/tests/install/client/client.c ${flags} -o ${WORK_DIR}/pc-client)
run(${WORK_DIR}/pc-client OUTPUT out)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the pkg-config client printed '${out}', not '${expected}'")
endif()

# The completion completes a command from its first letters.
file(WRITE ${WORK_DIR}/complete.sh
  "source ${prefix}/share/bash-completion/completions/kestra\n"
  "COMP_WORDS=(kestra --board x gpio mo)\nCOMP_CWORD=4\n_kestra\necho \"\${COMPREPLY[*]}\"\n")
run(bash ${WORK_DIR}/complete.sh OUTPUT out)
if(NOT out STREQUAL "monitor\n")
  message(FATAL_ERROR "completion of 'kestra gpio mo' gave '${out}'")
endif()
# The man page holds every command's help.
file(READ ${prefix}/share/man/man1/kestra.1 man)
foreach(word "iface" "monitor" "EXIT STATUS" "ENVIRONMENT" "i2c scan")
  string(FIND "${man}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page lacks '${word}'")
  endif()
endforeach()
