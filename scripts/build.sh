#!/usr/bin/env bash
# Configures and builds into build/ (ccache when present): every target, or only the
# targets named as arguments. BUILD_JOBS sets the parallel jobs (default: one per core),
# for builds that share the machine with others.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BUILD_JOBS:-$(nproc)}
# Without these ccache refuses every compile that takes the precompiled header.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths taken relative to the checkout, so that two checkouts share one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake --build build -j "$jobs" "${targets[@]}"
