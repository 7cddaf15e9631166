# Builds Kestra_App.dll with a target preset (PRESET: win32, with the
# stand-in platform DLLs and the loader test, or armv7-ce) into BINARY_DIR,
# and checks the DLL's tables and headers with CHECKER against the exports
# table and the import lists src/platform/*.def.
foreach(var SOURCE_DIR BINARY_DIR CHECKER PRESET)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --preset ${PRESET} -B ${BINARY_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ${PRESET} target build failed (${rc}). A stand-in DLL that \"cannot "
          "export StandIn_<call>@N\" lacks that call, or takes another argument size than "
          "src/platform/<dll>.def says: see tests/target/loader/ (a forwarder in coredll_*.cpp, "
          "or a STANDIN_FAILS line in coredll_ce_only.cpp). A failed assertion in "
          "<dll>_declarations.cpp is a declaration in src/platform/<dll>.h whose argument "
          "size differs from its line in src/platform/<dll>.def.")
endif()

file(GLOB import_lists ${SOURCE_DIR}/src/platform/*.def)
run(${CHECKER} ${BINARY_DIR}/bin/Kestra_App.dll ${import_lists})

# The module's build as module developers install it: the DLL that was
# checked, its module-definition file, the import library and the header,
# which a compiler for the module takes as it stands (ARM_CXX; a calling
# convention it would ignore is a warning, and warnings fail here).
if(PRESET STREQUAL "armv7-ce")
  set(prefix ${BINARY_DIR}/install-test)
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
  foreach(file bin/Kestra_App.dll lib/Kestra_App.def lib/Kestra_App.lib include/Kestra_App.h)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the install of the ${PRESET} build has no ${file}")
    endif()
  endforeach()
  run(${CHECKER} ${prefix}/bin/Kestra_App.dll ${import_lists})
  # Both languages: a C driver and a C++ application take the same header.
  run(${ARM_CXX} --target=armv7-w64-windows-gnu -ffreestanding -fsyntax-only -Wall -Wextra
      -Werror -std=c11 -x c ${prefix}/include/Kestra_App.h)
  run(${ARM_CXX} --target=armv7-w64-windows-gnu -ffreestanding -fsyntax-only -Wall -Wextra
      -Werror -std=c++17 -x c++ ${prefix}/include/Kestra_App.h)
  # A compiler of CE 7's era: Microsoft's, release 15.00, without <stdint.h>.
  run(${ARM_CXX} --target=thumbv7-windows-msvc -fmsc-version=1500 -ffreestanding -fsyntax-only
      -Wall -Werror -x c ${prefix}/include/Kestra_App.h)
endif()
