# Sourced by the build scripts: KESTRA_JOBS, the build's parallelism, from
# the cores and from the memory free now (a compiler of this project takes
# up to about 1.5 GB), so that a build on a loaded machine is not killed for
# want of memory. An exported KESTRA_JOBS is kept.
if [ -z "${KESTRA_JOBS:-}" ]; then
  kestra_cores=$(nproc 2>/dev/null || echo 1)
  kestra_free_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  KESTRA_JOBS=$kestra_cores
  if [ -n "$kestra_free_kb" ]; then
    kestra_by_memory=$((kestra_free_kb / 1572864))
    [ "$kestra_by_memory" -lt "$KESTRA_JOBS" ] && KESTRA_JOBS=$kestra_by_memory
  fi
  [ "$KESTRA_JOBS" -lt 1 ] && KESTRA_JOBS=1
  unset kestra_cores kestra_free_kb kestra_by_memory
fi
export KESTRA_JOBS
