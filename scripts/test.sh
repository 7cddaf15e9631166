#!/usr/bin/env bash
# Builds the library, the simulated module, the tool and the tests, and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
