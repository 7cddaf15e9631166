# Links Kestra_App as the module's DLL: no C or C++ runtime, the export table
# from the library's module-definition file, and imports only through import
# libraries made from our own lists of the calls the library makes
# (src/platform/<dll>.def, one line per call).

if(KESTRA_TARGET_ARM)
  include(${CMAKE_CURRENT_LIST_DIR}/KestraTargetDllArm.cmake)
  return()
endif()

if(NOT KESTRA_TARGET_TRIPLE)
  set(KESTRA_TARGET_TRIPLE i686-w64-mingw32)
endif()
find_program(KESTRA_DLLTOOL ${KESTRA_TARGET_TRIPLE}-dlltool REQUIRED)

# One import library per list; the list's LIBRARY line names the DLL.
file(GLOB KESTRA_IMPORT_LISTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.def)
set(KESTRA_IMPORT_LIBRARIES)
foreach(list ${KESTRA_IMPORT_LISTS})
  get_filename_component(dll ${list} NAME_WE)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/imports/lib${dll}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/imports
    COMMAND ${KESTRA_DLLTOOL} -d ${list} -l ${lib} -k
    DEPENDS ${list}
    COMMENT "Making the import library of ${dll} from src/platform/${dll}.def")
  list(APPEND KESTRA_IMPORT_LIBRARIES ${lib})
endforeach()
add_custom_target(kestra_import_libraries DEPENDS ${KESTRA_IMPORT_LIBRARIES})

# The exports: names and ordinals exactly as the module-definition file lists
# them (the undecorated names, --kill-at), and the entry point the loader calls.
target_sources(Kestra_App PRIVATE ${PROJECT_SOURCE_DIR}/src/exports/Kestra_App.def)
set_target_properties(Kestra_App PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
target_compile_options(Kestra_App PRIVATE -fno-asynchronous-unwind-tables)
target_link_options(Kestra_App PRIVATE -nostdlib -Wl,--kill-at -Wl,--enable-stdcall-fixup
  -Wl,-e,_KestraDllEntry@12 -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
add_dependencies(Kestra_App kestra_import_libraries)
# libgcc only for the arithmetic helpers the compiler calls (64-bit division,
# stack probes); it is linked in, not imported.
target_link_libraries(Kestra_App PRIVATE ${KESTRA_IMPORT_LIBRARIES} gcc)
