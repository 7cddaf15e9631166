# Links Kestra_App as the module's own DLL, ARMv7 Thumb-2 for CE 7 (the
# armv7-ce preset, cmake/clang-armv7-ce.cmake): no C or C++ runtime, the
# export table from the library's module-definition file, imports only
# through import libraries and thunks made from our own lists of the calls
# the library makes (src/platform/<dll>.def), then the image marked as CE's
# loader wants it (tools/ce_image/mark_ce_image.cpp).

# Host programs of the build: made with the same clang for the build
# machine, as plain commands (this build's targets are all for the module).
set(KESTRA_HOST_CXX ${CMAKE_CXX_COMPILER} CACHE INTERNAL "")
set(KESTRA_HOST_TOOLS ${CMAKE_BINARY_DIR}/host CACHE INTERNAL "")
function(kestra_host_program name source)
  add_custom_command(OUTPUT ${KESTRA_HOST_TOOLS}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRA_HOST_TOOLS}
    COMMAND ${KESTRA_HOST_CXX} -std=c++20 -O2 ${ARGN} ${source} -o ${KESTRA_HOST_TOOLS}/${name}
    DEPENDS ${source}
    COMMENT "Building the build machine's ${name}")
endfunction()
kestra_host_program(mark_ce_image ${PROJECT_SOURCE_DIR}/tools/ce_image/mark_ce_image.cpp)

# One import library and one set of thunks per list; the list's LIBRARY line
# names the DLL.
file(GLOB KESTRA_IMPORT_LISTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.def)
set(KESTRA_IMPORT_LIBRARIES)
set(KESTRA_IMPORT_THUNKS)
foreach(list ${KESTRA_IMPORT_LISTS})
  get_filename_component(dll ${list} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/imports)
  set(def ${dir}/${dll}_arm.def)
  set(thunks ${dir}/${dll}_thunks.s)
  set(thunk_objects ${dir}/${dll}_thunks.obj)
  set(lib ${dir}/lib${dll}.a)
  add_custom_command(OUTPUT ${def} ${thunks}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list} -DDEF_FILE=${def} -DTHUNKS_FILE=${thunks}
            -P ${PROJECT_SOURCE_DIR}/cmake/KestraArmImports.cmake
    DEPENDS ${list} ${PROJECT_SOURCE_DIR}/cmake/KestraArmImports.cmake
    COMMENT "ARM import list and thunks of ${dll} from src/platform/${dll}.def")
  add_custom_command(OUTPUT ${lib}
    COMMAND ${KESTRA_DLLTOOL} -m arm -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Making the ARM import library of ${dll}")
  # Assembled by the compiler driver's own assembler, without the library's
  # C++ options.
  add_custom_command(OUTPUT ${thunk_objects}
    COMMAND ${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET} -c -x assembler ${thunks}
            -o ${thunk_objects}
    DEPENDS ${thunks}
    COMMENT "Assembling the import thunks of ${dll}")
  list(APPEND KESTRA_IMPORT_LIBRARIES ${lib})
  list(APPEND KESTRA_IMPORT_THUNKS ${thunk_objects})
endforeach()
add_custom_target(kestra_import_libraries DEPENDS ${KESTRA_IMPORT_LIBRARIES})
target_sources(Kestra_App PRIVATE ${KESTRA_IMPORT_THUNKS})

target_sources(Kestra_App PRIVATE ${PROJECT_SOURCE_DIR}/src/exports/Kestra_App.def)
set_target_properties(Kestra_App PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
# Every source sees the library as its own (src/platform/target_visibility.h);
# every function and datum in a section of its own, so that the link keeps
# only what the exports reach.
target_compile_options(Kestra_App PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-include ${PROJECT_SOURCE_DIR}/src/platform/target_visibility.h>
  -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections)
target_link_options(Kestra_App PRIVATE -Wl,-e,KestraDllEntry -Wl,--disable-auto-import
  -Wl,--disable-runtime-pseudo-reloc -Wl,--gc-sections -Wl,--image-base,0x10000000
  -Wl,--subsystem,windows:7.0 -Wl,--major-os-version,7 -Wl,--minor-os-version,0)
add_dependencies(Kestra_App kestra_import_libraries)
target_link_libraries(Kestra_App PRIVATE ${KESTRA_IMPORT_LIBRARIES})

# The marking, on the linked file itself: a build that ends has a marked DLL.
add_custom_target(kestra_mark_tool DEPENDS ${KESTRA_HOST_TOOLS}/mark_ce_image)
add_dependencies(Kestra_App kestra_mark_tool)
add_custom_command(TARGET Kestra_App POST_BUILD
  COMMAND ${KESTRA_HOST_TOOLS}/mark_ce_image $<TARGET_FILE:Kestra_App>
  COMMENT "Marking Kestra_App.dll for CE 7 (machine THUMB, subsystem WINDOWS_CE_GUI 7.00)")
