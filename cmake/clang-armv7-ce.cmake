# The module's own target: Windows Embedded Compact 7 on the i.MX6's
# Cortex-A9 (ARMv7-A, Thumb-2), built with Debian's clang-14, lld-14 and
# llvm-14. clang's Windows-on-ARM triple gives the module's calling
# convention, 32-bit layouts and PE image format; what differs from desktop
# Windows on ARM (the machine type and subsystem the CE loader wants, the
# relocation kinds it applies) is fixed by the library's own link steps
# (cmake/KestraTargetDll.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM)
set(KESTRA_TARGET_ARM ON)

set(KESTRA_LLVM_SUFFIX -14)
set(CMAKE_C_COMPILER clang${KESTRA_LLVM_SUFFIX})
set(CMAKE_CXX_COMPILER clang++${KESTRA_LLVM_SUFFIX})
set(CMAKE_C_COMPILER_TARGET armv7-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET armv7-w64-windows-gnu)
set(CMAKE_AR llvm-ar${KESTRA_LLVM_SUFFIX} CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib${KESTRA_LLVM_SUFFIX} CACHE FILEPATH "")
set(CMAKE_RC_COMPILER llvm-windres${KESTRA_LLVM_SUFFIX} CACHE FILEPATH "")
set(KESTRA_DLLTOOL llvm-dlltool${KESTRA_LLVM_SUFFIX} CACHE FILEPATH "")
# The compiler's checks cannot link a program: there is no C runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No hosted C or C++ library exists for the target: the compiler's own
# freestanding headers, and the freestanding part of the C++ headers of the
# MinGW g++ package (<cstddef>, <new>; nothing of them needs a library).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                OUTPUT_VARIABLE KESTRA_CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB KESTRA_MINGW_CXX_HEADERS LIST_DIRECTORIES true
     /usr/lib/gcc/i686-w64-mingw32/*-win32/include/c++)
list(SORT KESTRA_MINGW_CXX_HEADERS COMPARE NATURAL ORDER DESCENDING)
list(GET KESTRA_MINGW_CXX_HEADERS 0 KESTRA_MINGW_CXX_HEADERS)
if(NOT IS_DIRECTORY "${KESTRA_MINGW_CXX_HEADERS}/i686-w64-mingw32")
  message(FATAL_ERROR "The armv7-ce build takes the C++ headers of g++-mingw-w64-i686, "
                      "which is not installed (scripts/deps.sh installs it)")
endif()

# Cortex-A9: no divide instruction (the division helpers are the library's
# own), no floating point or NEON in the library's code (clang's NEON loops
# need an 8-byte-aligned stack, which a CE caller does not promise), no
# movw/movt address pairs (their relocation kinds are not applied by CE 7's
# loader; an address is loaded from a literal word, relocated HIGHLOW), no
# unaligned accesses to device memory.
string(JOIN " " KESTRA_TARGET_FLAGS
  -mcpu=cortex-a9 -mthumb -mfpu=none -mno-movt -mno-unaligned-access
  -ffreestanding -nostdinc
  -isystem ${KESTRA_CLANG_RESOURCE_DIR}/include
  -isystem ${KESTRA_MINGW_CXX_HEADERS}
  -isystem ${KESTRA_MINGW_CXX_HEADERS}/i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "${KESTRA_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KESTRA_TARGET_FLAGS}")
# The link sees the compile flags too; the header options mean nothing there.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wno-unused-command-line-argument")

set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
