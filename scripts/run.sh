#!/usr/bin/env bash
# Installs what the build needs, builds the library, the simulated module and
# the tool, and runs the tool: `kestra info` by default, or the kestra
# command given (./scripts/run.sh call GetProcessorSkew). Without --board or
# $KESTRA_BOARD the tool works on the default board, created with the
# defaults on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh >&2
. ./scripts/jobs.sh
cmake --preset default >&2
# Build progress goes to stderr, so that the tool's own output can be piped
# (./scripts/run.sh clocks --json | jq). The man page and the completion
# come with the tool (build/default/share).
cmake --build --preset default -j "$KESTRA_JOBS" --target kestra kestra_docs >&2
if [ $# -eq 0 ]; then
  set -- info
fi
exec ./build/default/bin/kestra "$@"
