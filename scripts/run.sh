#!/usr/bin/env bash
# Installs what the build needs, builds the library, the simulated module and
# the tool, and runs the tool: `kestra info` by default, or the kestra
# command given (./scripts/run.sh call GetProcessorSkew). Without --board or
# $KESTRA_BOARD the tool works on the default board, created with the
# defaults on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestra
if [ $# -eq 0 ]; then
  set -- info
fi
exec ./build/default/bin/kestra "$@"
