#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing: the host
# toolchain and test libraries, the cross compiler of the 32-bit Windows
# target DLL (built and checked by the host build's tests), clang, lld and
# llvm for the module's ARM DLL (the armv7-ce preset) with qemu-user and the
# ARM Linux cross compiler that run it in the tests, clang's libFuzzer
# runtime for the fuzz targets (scripts/fuzz.sh), the tool's
# argument parser and JSON library, ICU for the registry's case folding,
# Graphviz and librsvg for the pictures, help2man and pkg-config for the
# installed tree, dpkg-dev for its Debian package, Doxygen for the reference
# of the exports, libarchive and zstd for board archives, cpp-httplib for
# the tool's local server, Chromium with its driver and Selenium for the
# browser test of its page. Its messages go to stderr.
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 clang-14 libclang-rt-14-dev \
  lld-14 llvm-14 qemu-user g++-arm-linux-gnueabihf \
  libcli11-dev nlohmann-json3-dev libicu-dev graphviz librsvg2-bin help2man pkg-config \
  dpkg-dev doxygen libarchive-dev libzstd-dev libcpp-httplib-dev chromium chromium-driver \
  python3-selenium "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi

# Wine, for the test that loads the 32-bit target DLL under a real PE loader:
# Debian's 32-bit wine needs the i386 architecture first.
if ! command -v wine >/dev/null 2>&1 ||
  ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  echo "installing: wine wine32:i386"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq wine wine32:i386
fi
