#!/usr/bin/env bash
# Installs what is missing, builds what the simulated machine runs (the program and the
# two simulators; the tests are built by test.sh), and starts the whole machine
# simulated in a data folder of its own (card simulator, simulated cameras,
# programmer-unit simulator on loopback, HTTP on 8081). Ctrl+C or SIGTERM closes the
# machine, then the programmer-unit simulator; the exit status is the machine's (0 for
# such a close).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh halvorin-zn42 sim-units sim-picture
exec bash scripts/sim-machine.sh "$@"
