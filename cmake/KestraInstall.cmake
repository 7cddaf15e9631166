# What `cmake --install` puts in place: the tool, the host library with its
# public header and the simulated module it runs on, a CMake package
# (find_package(Kestra_App) gives the imported target Kestra_App::Kestra_App),
# a pkg-config file, the tool's man page and its bash completion.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed binaries find the libraries beside them in lib/. Built ones use
# the same search path ($ORIGIN finds them in the build's bin/): a build
# path padded for the install to rewrite ends in an empty entry, the current
# directory, which the loader searches for every library at every start.
set_target_properties(kestra kestra_sim Kestra_App PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR};$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS kestra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestra_sim EXPORT Kestra_AppTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS Kestra_App EXPORT Kestra_AppTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/Kestra_App.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KESTRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestra_App)
install(EXPORT Kestra_AppTargets NAMESPACE Kestra_App:: DESTINATION ${KESTRA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/Kestra_AppConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/Kestra_AppConfig.cmake INSTALL_DESTINATION ${KESTRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/Kestra_AppConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/Kestra_AppConfig.cmake
              ${PROJECT_BINARY_DIR}/package/Kestra_AppConfigVersion.cmake
  DESTINATION ${KESTRA_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/package/Kestra_App.pc.in
  ${PROJECT_BINARY_DIR}/package/Kestra_App.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/Kestra_App.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page, made by help2man from the tool's own help (every command's),
# and the bash completion, printed by the tool from its command tree.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/share/kestra.bash
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share
  COMMAND $<TARGET_FILE:kestra> completion bash > ${PROJECT_BINARY_DIR}/share/kestra.bash
  DEPENDS kestra
  COMMENT "Writing the bash completion of kestra")
set(KESTRA_DOCS ${PROJECT_BINARY_DIR}/share/kestra.bash)
find_program(KESTRA_HELP2MAN help2man)
if(KESTRA_HELP2MAN)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/share/kestra.1
    COMMAND ${CMAKE_COMMAND} -DKESTRA=$<TARGET_FILE:kestra> -DHELP2MAN=${KESTRA_HELP2MAN}
            -DOUT=${PROJECT_BINARY_DIR}/share/kestra.1
            -P ${PROJECT_SOURCE_DIR}/cmake/KestraManPage.cmake
    DEPENDS kestra ${PROJECT_SOURCE_DIR}/cmake/KestraManPage.cmake
    COMMENT "Writing the man page of kestra with help2man")
  # Installed compressed, as Debian policy wants man pages: gzip -9n keeps
  # no name or time stamp, so the same page always gives the same bytes.
  find_program(KESTRA_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/share/kestra.1.gz
    COMMAND ${KESTRA_GZIP} -9nc ${PROJECT_BINARY_DIR}/share/kestra.1
            > ${PROJECT_BINARY_DIR}/share/kestra.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/share/kestra.1
    COMMENT "Compressing the man page of kestra")
  list(APPEND KESTRA_DOCS ${PROJECT_BINARY_DIR}/share/kestra.1
                          ${PROJECT_BINARY_DIR}/share/kestra.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/share/kestra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No help2man: the man page of kestra is not made (scripts/deps.sh installs it)")
endif()
add_custom_target(kestra_docs ALL DEPENDS ${KESTRA_DOCS})
install(FILES ${PROJECT_BINARY_DIR}/share/kestra.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestra)
