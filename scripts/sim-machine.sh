#!/usr/bin/env bash
# Starts the simulated machine as run-sim.sh does, from programs already built:
# build/halvorin-zn42, build/sim-units and build/sim-picture (SIM_BUILD_DIR names
# another build folder). The data folder is $SIM_ROOT, .sim/ by default.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${SIM_BUILD_DIR:-build}")

# Ctrl+C or SIGTERM closes the machine as its window would; the units go after it. Set
# before anything is started: a signal in the first moments stops what has started so
# far (the units' simulator included), starts nothing more and ends the script with 0.
units_pid=
machine_pid=
stop_units() {
  if [ -n "$units_pid" ]; then
    kill -TERM "$units_pid" 2>/dev/null || true
    wait "$units_pid" 2>/dev/null || true
    units_pid=
  fi
}
interrupted=0
stop_asked=0
on_signal() {
  interrupted=1
  stop_asked=1
  if [ -n "$machine_pid" ]; then
    kill -TERM "$machine_pid" 2>/dev/null || true
  fi
}
trap on_signal INT TERM
trap stop_units EXIT
# Asked to stop before the machine runs: nothing more is started.
stop_if_asked() {
  if [ "$stop_asked" = 1 ]; then
    stop_units
    exit 0
  fi
}

source scripts/sim-common.sh
root=${SIM_ROOT:-$PWD/.sim}
# An edited configuration is kept.
if [ ! -f "$root/share/halvorin-zn42/config.ini" ]; then
  sim_data_folder "$root"
fi

# The simulated cameras cut their frames from "<camera id>.jpeg" in the working
# directory; paint them there once (the ids are the configuration's defaults).
work="$root/work"
mkdir -p "$work" "$root/home" "$root/tmp"
if [ ! -f "$work/上相机.jpeg" ] || [ ! -f "$work/下相机.jpeg" ]; then
  QT_QPA_PLATFORM=offscreen "$build_dir/sim-picture" "$work/上相机.jpeg" "$work/下相机.jpeg"
fi

export XDG_DATA_HOME="$root/home" XDG_DATA_DIRS="$root/share" TMPDIR="$root/tmp"
export TOVRA_NYMRA=ON
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Nobody can answer a message box that is never drawn: log it and go on to the exit.
if [ "$QT_QPA_PLATFORM" = offscreen ]; then
  export TOVRA_HEADLESS_BOXES=${TOVRA_HEADLESS_BOXES:-1}
fi

# The programmer units answer on the options' default port before the machine asks
# them anything. A copy already serving the port is used as it is.
units_port=8080
stop_if_asked
# The port answering tells nothing of who holds it: the simulator's own line tells that
# it serves, its exit that something else holds the port.
units_said="$root/tmp/sim-units.out"
"$build_dir/sim-units" --port "$units_port" >"$units_said" &
units_pid=$!
for _ in $(seq 1 300); do
  [ "$stop_asked" = 1 ] && break
  grep -q "^sim-units: programmer units" "$units_said" && break
  kill -0 "$units_pid" 2>/dev/null || break
  sleep 0.1
done
cat "$units_said"
if ! kill -0 "$units_pid" 2>/dev/null; then
  units_rc=0
  wait "$units_pid" || units_rc=$?
  units_pid=
  if [ "$units_rc" -ne 0 ]; then
    echo "sim-machine.sh: no programmer-unit simulator on port $units_port; runs will end with a network error" >&2
  fi
fi

bin="$build_dir/halvorin-zn42"
cd "$work"
stop_if_asked
"$bin" "$@" &
machine_pid=$!
# A signal that came between the start and the line above found no machine to close.
if [ "$stop_asked" = 1 ]; then
  kill -TERM "$machine_pid" 2>/dev/null || true
fi
# A trapped signal cuts the wait short; wait again until the machine has closed.
while :; do
  interrupted=0
  machine_rc=0
  wait "$machine_pid" || machine_rc=$?
  if [ "$interrupted" = 1 ] && [ "$machine_rc" -gt 128 ]; then
    continue
  fi
  break
done
stop_units
exit "$machine_rc"
