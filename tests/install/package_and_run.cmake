# The Debian package as its users meet it: `cpack -G DEB` from the build,
# the package's control fields and contents, then the package unpacked into a
# scratch root (dpkg -x) with the tool and a client run from there.
set(SCRIPT_NEEDS CPACK)
include(${CMAKE_CURRENT_LIST_DIR}/script_common.cmake)

function(expect text what)
  foreach(word ${ARGN})
    string(FIND "${text}" "${word}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what} lacks '${word}':\n${text}")
    endif()
  endforeach()
endfunction()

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
       ./usr/share/man/man1/kestra.1.gz ./usr/share/bash-completion/completions/kestra)
# Man pages go compressed, as Debian policy wants them, and only so.
if(contents MATCHES "man1/kestra\\.1\n")
  message(FATAL_ERROR "the package holds the man page uncompressed:\n${contents}")
endif()

# Unpacked, the tool and a client find their libraries in the scratch root
# alone, not in the build.
set(root ${WORK_DIR}/root)
run(dpkg -x ${deb} ${root})
unset(ENV{LD_LIBRARY_PATH})
set(board ${WORK_DIR}/board)

# The page is whole gzip data made with -n (no file name, no time stamp: the
# same page gives the same bytes), and man reads it.
set(page ${root}/usr/share/man/man1/kestra.1.gz)
run(gzip -t ${page})
file(READ ${page} head LIMIT 8 HEX)
string(SUBSTRING "${head}" 6 10 flags_and_time)
if(NOT head MATCHES "^1f8b08" OR NOT flags_and_time STREQUAL "0000000000")
  message(FATAL_ERROR "the man page is no gzip -n data (its header: ${head})")
endif()
find_program(MAN man)
if(MAN)
  set(ENV{MANWIDTH} 80)
  run(${MAN} -l ${page} OUTPUT shown)
  expect("${shown}" "the man page as man shows it" "EXIT STATUS" "ENVIRONMENT" "kestra board save")
else()
  message(STATUS "no man here: the page is checked as gzip data alone")
endif()

run(${root}/usr/bin/kestra board create ${board} --revision 3)
run(${root}/usr/bin/kestra --board ${board} call GetModuleVersion OUTPUT out)
if(NOT out STREQUAL "0x07010300\n")
  message(FATAL_ERROR "the packaged tool read the module version as '${out}'")
endif()

pkg_config_flags(${root}/usr/lib/pkgconfig flags)
run(${CC} -std=c11 ${warnings} ${client_flags}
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
