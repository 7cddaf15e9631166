#!/usr/bin/env bash
# Builds the library, the simulated module, the tool and the tests, and runs
# every test: once in the release build and once in the sanitizer build
# (address and undefined behaviour), so that a submission proves both. With
# the cross compilers that deps.sh installs, the tests also build the
# module's ARM DLL and the 32-bit Windows target DLL, check their tables and
# run them (the ARM one under qemu-arm, the x86 one under wine). Where clang and
# its libFuzzer runtime are present, the fuzz targets then run for a bounded
# time each on their corpus in tests/fuzz/ (scripts/fuzz.sh, about a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
# The parallelism of builds and tests, from the cores and the free memory;
# tests run at most 8 at once, as the test presets do.
. ./scripts/jobs.sh
test_jobs=$((KESTRA_JOBS < 8 ? KESTRA_JOBS : 8))
cmake --preset default
cmake --build --preset default -j "$KESTRA_JOBS"
ctest --preset default -j "$test_jobs"
cmake --preset asan
cmake --build --preset asan -j "$KESTRA_JOBS"
ctest --preset asan -j "$test_jobs"
./scripts/fuzz.sh
