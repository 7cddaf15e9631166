include(${CMAKE_CURRENT_LIST_DIR}/script_common.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
foreach(file bin/kestra include/Kestra_App.h lib/libKestra_App.so lib/libkestra_sim.so
             lib/cmake/Kestra_App/Kestra_AppConfig.cmake lib/pkgconfig/Kestra_App.pc
             share/man/man1/kestra.1.gz share/bash-completion/completions/kestra)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# A board made by the installed tool, for every client.
set(board ${WORK_DIR}/board)
run(${prefix}/bin/kestra board create ${board} --revision 3)
set(ENV{KESTRA_BOARD} ${board})
# Variant and version, then what the alias each client calls returned.
set(expected_client "0x6D783675 0x07010300 port 2\n")
set(expected_client_cpp "0x6D783675 0x07010300 offset 1\n")

function(check_output program what)
  run(${WORK_DIR}/${program} OUTPUT out)
  get_filename_component(name ${program} NAME)
  if(NOT out STREQUAL expected_${name})
    message(FATAL_ERROR "the ${what} ${name} printed '${out}', not '${expected_${name}}'")
  endif()
endfunction()

# With CMake: a C11 and a C++17 client, warnings as errors.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/client -B ${WORK_DIR}/cmake-client
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${client_flags_text}" "-DCMAKE_CXX_FLAGS=${client_flags_text}"
    "-DCMAKE_EXE_LINKER_FLAGS=${client_flags_text}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-client)
check_output(cmake-client/client "CMake client")
check_output(cmake-client/client_cpp "CMake client")

# With pkg-config, the same two clients.
pkg_config_flags(${prefix}/lib/pkgconfig flags)
file(MAKE_DIRECTORY ${WORK_DIR}/pc)
run(${CC} -std=c11 ${warnings} ${client_flags} ${SOURCE_DIR}/tests/install/client/client.c
    ${flags} -o ${WORK_DIR}/pc/client)
run(${CXX} -std=c++17 ${warnings} ${client_flags} ${SOURCE_DIR}/tests/install/client/client.cpp
    ${flags} -o ${WORK_DIR}/pc/client_cpp)
check_output(pc/client "pkg-config client")
check_output(pc/client_cpp "pkg-config client")

# Every further name is declared on its own line, marked "= NAME", with the
# very type of the export it names.
file(STRINGS ${prefix}/include/Kestra_App.h aliases REGEX "/\\* @[0-9]+, = [A-Za-z0-9_]+ \\*/")
set(checks "#include <Kestra_App.h>\n#include <type_traits>\n")
foreach(line ${aliases})
  if(NOT line MATCHES "[ *]([A-Za-z0-9_]+) *(\\([^;]*\\))?; /\\* @[0-9]+, = ([A-Za-z0-9_]+) \\*/$")
    message(FATAL_ERROR "an alias line the check cannot read: ${line}")
  endif()
  string(APPEND checks "static_assert(std::is_same_v<decltype(${CMAKE_MATCH_1}), "
                       "decltype(${CMAKE_MATCH_3})>, \"${CMAKE_MATCH_1}\");\n")
endforeach()
if(NOT aliases)
  message(FATAL_ERROR "the header marks no alias")
endif()
file(WRITE ${WORK_DIR}/aliases.cpp "${checks}")
run(${CXX} -std=c++17 ${warnings} -fsyntax-only -I${prefix}/include ${WORK_DIR}/aliases.cpp)

# The completion completes a command from its first letters.
file(WRITE ${WORK_DIR}/complete.sh
  "source ${prefix}/share/bash-completion/completions/kestra\n"
  "COMP_WORDS=(kestra --board x gpio mo)\nCOMP_CWORD=4\n_kestra\necho \"\${COMPREPLY[*]}\"\n")
run(bash ${WORK_DIR}/complete.sh OUTPUT out)
if(NOT out STREQUAL "monitor\n")
  message(FATAL_ERROR "completion of 'kestra gpio mo' gave '${out}'")
endif()
# The man page holds every command's help.
run(gzip -dc ${prefix}/share/man/man1/kestra.1.gz OUTPUT man)
foreach(word "iface" "monitor" "EXIT STATUS" "ENVIRONMENT" "i2c scan")
  string(FIND "${man}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page lacks '${word}'")
  endif()
endforeach()
