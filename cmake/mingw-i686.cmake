# The 32-bit Windows target: Debian's MinGW-w64 cross compiler for i686. It
# has the module's 32-bit pointers, little-endian layout and DLL export
# mechanism, so the library's names, ordinals, imports and record layouts can
# be built and checked here as the module's loader will see them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KESTRA_TARGET_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRA_TARGET_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${KESTRA_TARGET_TRIPLE}-windres)
set(CMAKE_AR ${KESTRA_TARGET_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTRA_TARGET_TRIPLE}-ranlib CACHE FILEPATH "")

# The library links against its own import libraries only; none of the
# desktop Windows libraries CMake would otherwise add to every link.
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Nothing of the build host is searched for the target.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRA_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
