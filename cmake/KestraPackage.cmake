# `cpack -G DEB` in the build folder: one Debian package of everything
# `cmake --install` puts in place (the tool, the host library with the
# simulated module it runs on, the public header, the CMake and pkg-config
# files, the man page and the bash completion), installed under /usr.
set(CPACK_PACKAGE_NAME kestra-app)
set(CPACK_PACKAGE_VENDOR "Kestra_App")
set(CPACK_PACKAGE_CONTACT "Kestra_App maintainers <kestra-app@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "board-support library of the SODIMM-200 i.MX6 module on its simulated module")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The host build of Kestra_App: libKestra_App.so with its public header, the\n"
  "simulated module libkestra_sim.so it runs on, and the command-line tool\n"
  "kestra that creates boards and calls every export.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Library dependencies as dpkg-shlibdeps finds them in the binaries; ICU is
# loaded at run time by the simulated module, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_package(ICU REQUIRED COMPONENTS uc)
string(REGEX MATCH "^[0-9]+" KESTRA_ICU_MAJOR "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libicu${KESTRA_ICU_MAJOR}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config, cmake")
include(CPack)
