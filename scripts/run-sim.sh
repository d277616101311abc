#!/usr/bin/env bash
# Installs what is missing, builds, and starts the whole machine simulated in a
# data folder of its own (card simulator, simulated cameras, programmer-unit
# simulator on loopback, HTTP on 8081). Stops on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

root=${SIM_ROOT:-$PWD/.sim}
mkdir -p "$root/share/halvorin-zn42" "$root/home" "$root/tmp"
config="$root/share/halvorin-zn42/config.ini"
if [ ! -f "$config" ]; then
  cat >"$config" <<'INI'
[General]
shimmed_card=true
camera_lower_use=Fake
camera_upper_use=Fake
fast_forward=1
shimmed_ratio=0.1
INI
fi

# The simulated cameras cut their frames from "<camera id>.jpeg" in the working
# directory; paint them there once (the ids are the configuration's defaults).
work="$root/work"
mkdir -p "$work"
if [ ! -f "$work/上相机.jpeg" ] || [ ! -f "$work/下相机.jpeg" ]; then
  QT_QPA_PLATFORM=offscreen build/sim-picture "$work/上相机.jpeg" "$work/下相机.jpeg"
fi

export XDG_DATA_HOME="$root/home" XDG_DATA_DIRS="$root/share" TMPDIR="$root/tmp"
export TOVRA_NYMRA=ON
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Nobody can answer a message box that is never drawn: log it and go on to the exit.
if [ "$QT_QPA_PLATFORM" = offscreen ]; then
  export TOVRA_HEADLESS_BOXES=${TOVRA_HEADLESS_BOXES:-1}
fi
bin="$PWD/build/halvorin-zn42"
cd "$work"
exec "$bin" "$@"
