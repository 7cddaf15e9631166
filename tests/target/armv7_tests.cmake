# The module's own ARM build (armv7-ce) and the check of its tables and
# headers, run by ctest wherever clang-14, lld-14 and llvm-14 are installed
# (scripts/deps.sh installs them). Where qemu-arm and the ARM Linux cross
# compiler are installed, a second test maps the DLL with a PE loader of our
# own in an ARM Linux program and calls it under qemu-arm (loader/arm/).
# Included from this folder's CMakeLists.txt, after the checker is defined.
find_program(KESTRA_ARM_CLANG clang++-14)
find_program(KESTRA_ARM_LLD ld.lld-14)
find_program(KESTRA_ARM_DLLTOOL llvm-dlltool-14)
if(NOT KESTRA_ARM_CLANG OR NOT KESTRA_ARM_LLD OR NOT KESTRA_ARM_DLLTOOL)
  message(STATUS "No clang-14, lld-14 or llvm-14: the module's ARM DLL is not built or checked "
                 "(scripts/deps.sh installs them)")
  return()
endif()

add_test(NAME target_armv7_dll
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DBINARY_DIR=${CMAKE_BINARY_DIR}/armv7-ce
    -DCHECKER=$<TARGET_FILE:kestra_dll_check>
    -DPRESET=armv7-ce
    -DARM_CXX=${KESTRA_ARM_CLANG}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/build_and_check.cmake)
set_tests_properties(target_armv7_dll PROPERTIES TIMEOUT 900 FIXTURES_SETUP armv7_build)

find_program(KESTRA_QEMU_ARM qemu-arm)
find_program(KESTRA_ARM_LINUX_CXX arm-linux-gnueabihf-g++)
if(NOT KESTRA_QEMU_ARM OR NOT KESTRA_ARM_LINUX_CXX)
  message(STATUS "No qemu-arm or arm-linux-gnueabihf-g++: the module's ARM DLL is not run "
                 "(scripts/deps.sh installs qemu-user and g++-arm-linux-gnueabihf)")
  return()
endif()

# The ARM Linux loader test: our PE loader (loader/arm/), the stand-in DLLs'
# sources and the wine test's table of checks, over arm/win32_shim.h. Wide
# strings are UTF-16 there as in the library (-fshort-wchar; the C library's
# own wide functions are not used). One static program, built with the
# cross compiler directly: this build's compilers are the host's.
set(loader ${CMAKE_CURRENT_SOURCE_DIR}/loader)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/arm-loader)
file(GLOB import_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.def)
set(binding_files)
set(binding_includes "")
foreach(list ${import_lists})
  get_filename_component(dll ${list} NAME_WE)
  set(bindings ${generated}/${dll}_bindings.inc)
  add_custom_command(OUTPUT ${bindings}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list} -DDEF_FILE=${generated}/${dll}_standin.def
            -DCHECK_FILE=${generated}/${dll}_declarations.cpp -DBINDINGS_FILE=${bindings}
            -P ${loader}/make_standin_files.cmake
    DEPENDS ${list} ${loader}/make_standin_files.cmake
    COMMENT "ARM loader bindings of src/platform/${dll}.def")
  list(APPEND binding_files ${bindings})
  string(APPEND binding_includes "#include \"${dll}_bindings.inc\"\n")
endforeach()
file(CONFIGURE OUTPUT ${generated}/standin_bindings.inc CONTENT "${binding_includes}")

file(GLOB arm_sources CONFIGURE_DEPENDS ${loader}/arm/*.cpp ${loader}/coredll_*.cpp
     ${loader}/i2csdk_*.cpp)
list(APPEND arm_sources ${loader}/loader_checks.cpp ${loader}/loader_calls.cpp
     ${loader}/loader_report.cpp)
file(GLOB arm_headers CONFIGURE_DEPENDS ${loader}/*.h ${loader}/arm/*.h
     ${PROJECT_SOURCE_DIR}/src/exports/*.inc ${PROJECT_SOURCE_DIR}/src/frame/*.h)
set(arm_program ${CMAKE_BINARY_DIR}/bin/kestra_arm_loader_test)
add_custom_command(OUTPUT ${arm_program}
  COMMAND ${KESTRA_ARM_LINUX_CXX} -std=c++20 -O2 -static -pthread -fshort-wchar
          -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror
          -Wl,--no-wchar-size-warning -I${PROJECT_SOURCE_DIR}/src -I${loader} -I${generated}
          ${arm_sources} -o ${arm_program}
  DEPENDS ${arm_sources} ${arm_headers} ${binding_files}
  COMMENT "Building the ARM Linux loader test (arm-linux-gnueabihf-g++)")
add_custom_target(kestra_arm_loader_test ALL DEPENDS ${arm_program})

add_test(NAME target_armv7_loader
  COMMAND ${KESTRA_QEMU_ARM} -cpu cortex-a9 ${arm_program} ${CMAKE_BINARY_DIR}/armv7-ce/bin/Kestra_App.dll)
set_tests_properties(target_armv7_loader PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED armv7_build
                     PASS_REGULAR_EXPRESSION "loader test: [0-9]+ checks, 0 failed")
