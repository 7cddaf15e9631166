# Builds Kestra_App.dll with the win32 preset into BINARY_DIR and checks its
# export and import tables with CHECKER against the exports table and the
# import lists src/platform/*.def.
foreach(var SOURCE_DIR BINARY_DIR CHECKER)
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

run(${CMAKE_COMMAND} --preset win32 -B ${BINARY_DIR})
run(${CMAKE_COMMAND} --build ${BINARY_DIR})

file(GLOB import_lists ${SOURCE_DIR}/src/platform/*.def)
run(${CHECKER} ${BINARY_DIR}/bin/Kestra_App.dll ${import_lists})
