#!/usr/bin/env bash
# Pictures of the operator interface as the program draws it on a real (virtual) X
# screen: the simulated machine on Xvfb at 1920x1080x24, in a data folder of its own, on
# free ports, then one PNG per page and per window a remote client can show, under
# build/screenshots-xvfb/, once in English and once more in Chinese (lang zh_CN) under
# build/screenshots-xvfb/zh_CN/. The machine is closed again after each set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvorin-zn42 grab-screen

source scripts/sim-common.sh
root=$(mktemp -d)
machine_pid=
trap sim_cleanup EXIT
sim_start_xvfb "$root"
export TOVRA_TEST_GUARD_NAME="screenshots-$$" TOVRA_HEADLESS_BOXES=1
build_dir=$PWD/build

# One set of pictures: the machine started afresh with the interface language $1
# (the configuration value lang), its pictures under $2.
shoot_set() {
  local lang=$1
  out=$2
  mkdir -p "$out"
  local data="$root/$lang"
  http_port=$(sim_free_port)
  ws_port=$(sim_free_port)
  sim_data_folder "$data" "remote_http_port=$http_port" "remote_ws_port=$ws_port" "" "[ui]" "lang=$lang"
  export XDG_DATA_HOME="$data/home" XDG_DATA_DIRS="$data/share" TMPDIR="$data/tmp"
  (cd "$data/work" && exec "$build_dir/halvorin-zn42") >"$data/machine.log" 2>&1 &
  machine_pid=$!

  base="http://127.0.0.1:$http_port"
  ready=0
  for _ in $(seq 1 600); do
    if curl -s "$base/active_id" 2>/dev/null | tr -d ' \n' | grep -q '"activeId":0}'; then
      ready=1
      break
    fi
    kill -0 "$machine_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ "$ready" -ne 1 ]; then
    echo "screenshots.sh: the machine did not come up; its output:" >&2
    tail -n 30 "$data/machine.log" >&2
    exit 1
  fi
  sleep 1

  shot() {
    sleep 1
    build/grab-screen "$out/$1.png"
    echo "$out/$1.png"
  }

  for page in Positioning AutoProg AutoConv; do
    curl -s -X POST "$base/page/switch/$page" >/dev/null
    shot "page-$page"
  done
  curl -s -X POST "$base/page/switch/Positioning" >/dev/null

  for window in windowIoConf windowOptions windowAdlink windowOnTheFly windowSession windowJob \
    windowProject windowSessionReport windowProjectReport windowJobReport windowParcelsReport \
    windowThreads windowParcels windowCpk windowMapping windowException windowAccountsMgr; do
    curl -s -X POST "$base/window/hide/None" >/dev/null
    curl -s -X POST "$base/window/show/$window" >/dev/null
    shot "$window"
  done
  curl -s -X POST "$base/window/hide/None" >/dev/null
  kill -TERM "$machine_pid" 2>/dev/null || true
  wait "$machine_pid" 2>/dev/null || true
  machine_pid=
}

shoot_set en_US build/screenshots-xvfb
shoot_set zh_CN build/screenshots-xvfb/zh_CN
