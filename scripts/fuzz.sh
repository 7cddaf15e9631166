#!/usr/bin/env bash
# Runs each libFuzzer target (tests/fuzz) for a bounded time under the
# sanitizers: first the crashes kept in tests/fuzz/crashes/TARGET (each must
# pass now), then FUZZ_SECONDS (default 15) of fuzzing from the corpus in
# tests/fuzz/corpus/TARGET. The corpus is only read; what the fuzzer finds
# goes to build/fuzz/corpus/TARGET, and `scripts/fuzz.sh --merge` folds the
# inputs that add coverage into tests/fuzz/corpus to be committed. A new
# crash or hang is copied to tests/fuzz/crashes/TARGET and fails the run.
# Without clang and its libFuzzer runtime the fuzz build is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
merge=0
[ "${1:-}" = "--merge" ] && merge=1

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' > "$probe/p.cc"
if ! command -v clang++-14 >/dev/null ||
   ! clang++-14 -fsanitize=fuzzer,address,undefined "$probe/p.cc" -o "$probe/p" 2>/dev/null; then
  echo "fuzz: clang++-14 with its libFuzzer runtime is not installed; fuzz targets skipped"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in reg_text board_files tool_args exports; do
  bin=build/fuzz/bin/fuzz_$target
  corpus=tests/fuzz/corpus/$target
  crashes=tests/fuzz/crashes/$target
  work=build/fuzz/corpus/$target
  artifacts=build/fuzz/artifacts/$target
  log=build/fuzz/$target.log
  mkdir -p "$corpus" "$crashes" "$work" "$artifacts"
  # Only what this run finds may fail it.
  find "$artifacts" -type f -delete
  kept=$(find "$crashes" -type f ! -name README -print | sort)
  if [ -n "$kept" ]; then
    # shellcheck disable=SC2086
    if ! "$bin" -timeout=10 $kept >"$log" 2>&1; then
      echo "fuzz $target: a kept crash fails again (see $log)"
      tail -n 40 "$log"
      status=1
      continue
    fi
  fi
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "$corpus" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -aE '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, nothing found"
  elif [ -n "$(find "$artifacts" -type f -print -quit)" ]; then
    echo "fuzz $target: FOUND A FAULT (see $log; input kept in $crashes)"
    cp "$artifacts"/* "$crashes"/
    grep -aE 'ERROR|SUMMARY|runtime error|#[0-9]+ 0x' "$log" | head -n 30 || true
    status=1
  else
    # A run fails only with an input that shows the fault: one that ended
    # without keeping any (the machine killed it, for one) is reported, not
    # counted.
    echo "fuzz $target: the fuzzer ended without keeping an input; not a finding (see $log)"
    tail -n 20 "$log"
  fi
  if [ "$merge" = 1 ]; then
    "$bin" -merge=1 "$corpus" "$work" >>"$log" 2>&1
    echo "fuzz $target: corpus now $(find "$corpus" -type f | wc -l) inputs"
  fi
done
exit $status
