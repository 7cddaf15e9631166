# `cmake --build --preset default --target docs`: the HTML reference of every
# export in docs/html/ of the build, made by Debian's doxygen from the public
# header. Doxygen fails on any warning, so an export, parameter or result
# without its reference stops the target (and the test that builds it).
find_program(KESTRA_DOXYGEN doxygen)
if(NOT KESTRA_DOXYGEN)
  message(STATUS "No doxygen: the reference of the exports is not made (scripts/deps.sh installs it)")
  return()
endif()
set(KESTRA_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${KESTRA_DOXYGEN} ${PROJECT_BINARY_DIR}/docs/Doxyfile
  DEPENDS kestra_public_header ${PROJECT_BINARY_DIR}/docs/Doxyfile
  COMMENT "Writing the reference of the exports to ${KESTRA_DOCS_OUTPUT}/html with doxygen"
  VERBATIM)
