#!/usr/bin/env bash
# Runs the tests in build/ while every core is kept busy, to find tests that fail only
# on a loaded machine. The busy loops are started here and always stopped on exit.
#   bash scripts/test-under-load.sh [ctest arguments...]
# Default: the whole suite five times in a row, ctest -j$(nproc) --repeat until-fail:5.
# LOAD_LOOPS sets the number of busy loops (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/../build"

loops=${LOAD_LOOPS:-$(nproc)}
pids=()
stop_load() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 "$loops"); do
  (while :; do :; done) &
  pids+=($!)
done
echo "test-under-load.sh: $loops busy loops running"

if [ $# -eq 0 ]; then
  set -- -j "$(nproc)" --repeat until-fail:5 --timeout 600 --output-on-failure
fi
QT_QPA_PLATFORM=offscreen ctest "$@"
