#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# Two tests a core: most of a test's time is the simulated machine's waits (a tenth to
# two fifths of it is the processor's), and every test keeps a limit it needs a third of
# at a load of twice the cores.
ctest --output-on-failure -j "$((2 * $(nproc)))" --timeout 600
