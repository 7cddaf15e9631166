#!/usr/bin/env bash
# A developer's mutation run by hand, outside CI: plants one fault at a time
# in the library's sources, rebuilds one subsystem's test binary, runs it, and
# says which faults its tests catch (killed) and which pass every test
# (survived). It keeps no score and sets no threshold: a survivor is a place
# to look at, not a number.
#
#   scripts/mutate.sh MUTANTS [TEST-BINARY] [GTEST-FILTER]
#
# MUTANTS is a file of lines (scripts/mutate-<subsystem>.tsv keep the ones
# tried so far) "path<TAB>sed-expression" (paths from the source
# tree; blank lines and lines starting with # are skipped). Each expression
# must change its file, or the mutant is reported as "no match". The test
# binary defaults to test_<folder of the first path under src/>; the filter
# to every test (the tool's tests run the kestra binary, built alongside,
# which loads the mutated library).
# A test binary that runs longer than five minutes (a mutant that hangs) is
# stopped and counts as killed. Each file is restored after its mutant, and on
# exit or interruption.
# Uses the default preset's build tree, building with 3 jobs.
set -uo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: scripts/mutate.sh MUTANTS [TEST-BINARY] [GTEST-FILTER]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
mutants=$(realpath "$1")
first=$(grep -v '^#' "$mutants" | grep -m1 . | cut -f1)
binary=${2:-test_$(echo "$first" | cut -d/ -f2)}
filter=${3:-*}
backup=$(mktemp -d)
current=""
restore() {
  if [ -n "$current" ]; then
    cp "$backup/file" "$current"
    current=""
  fi
}
trap 'restore; rm -rf "$backup"' EXIT
trap 'exit 130' INT TERM
# The test binary and the tool it runs, built against the sources as they are.
build() {
  cmake --build --preset default -j3 --target "$binary" kestra
}

build >/dev/null || {
  echo "the unmutated build fails" >&2
  exit 1
}
while IFS=$'\t' read -r path expression; do
  [ -z "$path" ] || [ "${path:0:1}" = "#" ] && continue
  cp "$path" "$backup/file"
  current=$path
  sed -i -e "$expression" "$path"
  if cmp -s "$path" "$backup/file"; then
    echo "no match  $path  $expression"
  elif ! build >/dev/null 2>&1; then
    echo "no build  $path  $expression"
  elif timeout 300 "build/default/bin/$binary" --gtest_filter="$filter" >/dev/null 2>&1; then
    echo "SURVIVED  $path  $expression"
  else
    echo "killed    $path  $expression"
  fi
  restore
done <"$mutants"
# Leave the build as the sources are.
build >/dev/null
