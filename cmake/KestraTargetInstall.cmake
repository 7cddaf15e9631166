# What `cmake --install` of the module's ARM build (armv7-ce) gives a module
# developer: the DLL (bin/), its module-definition file and an import
# library marked with the CE machine type (lib/Kestra_App.lib), and the
# public header (include/Kestra_App.h, every export with its ordinal; on ARM
# the platform's calling convention is the plain one).
include(GNUInstallDirs)

# The header, from the exports table, by the generator built for the build
# machine (the build's own compiler makes only module code).
kestra_host_program(kestra_make_header ${PROJECT_SOURCE_DIR}/src/exports/make_header.cc
                    -I${PROJECT_SOURCE_DIR}/src)
set(KESTRA_PUBLIC_HEADER ${PROJECT_BINARY_DIR}/include/Kestra_App.h)
add_custom_command(OUTPUT ${KESTRA_PUBLIC_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/include
  COMMAND ${KESTRA_HOST_TOOLS}/kestra_make_header > ${KESTRA_PUBLIC_HEADER}
  DEPENDS ${KESTRA_HOST_TOOLS}/kestra_make_header ${PROJECT_SOURCE_DIR}/src/exports/table.inc
  COMMENT "Writing the public header Kestra_App.h from the exports table")

# lld writes the import library with the machine type of desktop Windows on
# ARM, as it does the image; the copy installed carries CE's.
set(KESTRA_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/lib/Kestra_App.lib)
add_custom_command(OUTPUT ${KESTRA_IMPORT_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:Kestra_App> ${KESTRA_IMPORT_LIBRARY}
  COMMAND ${KESTRA_HOST_TOOLS}/mark_ce_image --import-library ${KESTRA_IMPORT_LIBRARY}
  DEPENDS Kestra_App ${KESTRA_HOST_TOOLS}/mark_ce_image
  COMMENT "Marking the import library of Kestra_App.dll for CE 7 (machine THUMB)")
add_custom_target(kestra_developer_files ALL DEPENDS ${KESTRA_PUBLIC_HEADER}
                                                     ${KESTRA_IMPORT_LIBRARY})

install(FILES $<TARGET_FILE:Kestra_App> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/exports/Kestra_App.def ${KESTRA_IMPORT_LIBRARY}
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KESTRA_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
