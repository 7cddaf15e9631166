# The Debian package as its users meet it: `cpack -G DEB` from the build,
# the package's control fields and contents, then the package unpacked into a
# scratch root (dpkg -x) with the tool and a client run from there.
foreach(var SOURCE_DIR BINARY_DIR WORK_DIR CPACK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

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

function(expect text what)
  foreach(word ${ARGN})
    string(FIND "${text}" "${word}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what} lacks '${word}':\n${text}")
    endif()
  endforeach()
endfunction()

set(client_flags "")
if(SANITIZE)
  set(client_flags -fsanitize=address,undefined)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CPACK} -G DEB -B ${WORK_DIR})
file(GLOB deb ${WORK_DIR}/kestra-app_*.deb)
list(LENGTH deb found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "cpack made no single kestra-app package: '${deb}'")
endif()

# The dependencies a plain system lacks: the C and C++ runtimes the binaries
# link with, and ICU, which the simulated module loads at run time.
run(dpkg-deb --field ${deb} Package Depends OUTPUT fields)
expect("${fields}" "control fields" "Package: kestra-app" "libc6" "libstdc++6" "libicu")
run(dpkg-deb --contents ${deb} OUTPUT contents)
expect("${contents}" "the package" ./usr/bin/kestra ./usr/include/Kestra_App.h
       ./usr/lib/libKestra_App.so ./usr/lib/libkestra_sim.so
       ./usr/lib/cmake/Kestra_App/Kestra_AppConfig.cmake ./usr/lib/pkgconfig/Kestra_App.pc
       ./usr/share/man/man1/kestra.1 ./usr/share/bash-completion/completions/kestra)

# Unpacked, the tool and a client find their libraries in the scratch root
# alone, not in the build.
set(root ${WORK_DIR}/root)
run(dpkg -x ${deb} ${root})
unset(ENV{LD_LIBRARY_PATH})
set(board ${WORK_DIR}/board)
run(${root}/usr/bin/kestra board create ${board} --revision 3)
run(${root}/usr/bin/kestra --board ${board} call GetModuleVersion OUTPUT out)
if(NOT out STREQUAL "0x07010300\n")
  message(FATAL_ERROR "the packaged tool read the module version as '${out}'")
endif()

find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC cc REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${root}/usr/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs Kestra_App OUTPUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror ${client_flags}
    ${SOURCE_DIR}/tests/install/client/client.c ${flags} -o ${WORK_DIR}/client)
run(ldd ${WORK_DIR}/client OUTPUT libraries)
string(REGEX MATCH "libKestra_App[^\n]*" library "${libraries}")
string(REGEX MATCH "libkestra_sim[^\n]*" module "${libraries}")
foreach(line "${library}" "${module}")
  string(FIND "${line}" "${root}/usr/lib/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the client of the package loads a library from elsewhere:\n${libraries}")
  endif()
endforeach()
set(ENV{KESTRA_BOARD} ${board})
run(${WORK_DIR}/client OUTPUT out)
if(NOT out STREQUAL "0x6D783675 0x07010300 port 2\n")
  message(FATAL_ERROR "the client of the package printed '${out}'")
endif()
