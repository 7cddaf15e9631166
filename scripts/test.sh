#!/usr/bin/env bash
# Builds the library, the simulated module, the tool and the tests, and runs
# every test; with the cross compiler that deps.sh installs, the tests also
# build the 32-bit Windows target DLL and check its export and import tables.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
