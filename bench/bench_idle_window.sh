#!/usr/bin/env bash
# What the shown window costs: the simulated machine with its main window on Xvfb
# (1920x1080x24), the production page with the camera view in front, an upper-camera
# scene; the CPU of the process, of its interface thread and of the scene graph's render
# thread, in percent of one core, first while nothing happens, then during a vision run
# that moves the camera over the units. The bound at idle is 15 % of one core.
#
#   bash bench/bench_idle_window.sh [program] [idle seconds] [run seconds]
#
# The program defaults to build/halvorin-zn42; it runs in a data folder of its own, on
# free ports, and is closed again at the end. Run it once for a build before a change
# and once after to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/halvorin-zn42}")
idle_seconds=${2:-10}
run_seconds=${3:-8}

source scripts/sim-common.sh
root=$(mktemp -d)
http_port=$(sim_free_port)
ws_port=$(sim_free_port)
sim_data_folder "$root" "remote_http_port=$http_port" "remote_ws_port=$ws_port"
machine_pid=
trap sim_cleanup EXIT
sim_start_xvfb "$root"
export XDG_DATA_HOME="$root/home" XDG_DATA_DIRS="$root/share" TMPDIR="$root/tmp"
export TOVRA_TEST_GUARD_NAME="bench-idle-$$" TOVRA_HEADLESS_BOXES=1
(cd "$root/work" && exec "$program") >"$root/machine.log" 2>&1 &
machine_pid=$!

base="http://127.0.0.1:$http_port"
active_id() { curl -s "$base/active_id" 2>/dev/null | tr -d ' \n' | sed -n 's/.*"activeId":\([0-9-]*\).*/\1/p'; }
ready=0
for _ in $(seq 1 600); do
  if [ "$(active_id)" = 0 ]; then
    ready=1
    break
  fi
  kill -0 "$machine_pid" 2>/dev/null || break
  sleep 0.2
done
if [ "$ready" -ne 1 ]; then
  echo "bench_idle_window.sh: the machine did not come up; its output:" >&2
  tail -n 30 "$root/machine.log" >&2
  exit 1
fi
# A request the machine refuses would measure another scene than the one named: stop.
post() {
  local answer code
  answer=$(curl -s -X POST -w '\n%{http_code}' "$base$1") || {
    echo "bench_idle_window.sh: POST $1: no answer" >&2
    exit 1
  }
  code=${answer##*$'\n'}
  if [ "$code" != 200 ]; then
    echo "bench_idle_window.sh: POST $1 answered $code: ${answer%$'\n'*}" >&2
    exit 1
  fi
}
post /window/hide/None
post /page/switch/AutoProg
post "/image/snr?snr=SNR_REFPOINT"
sleep 3

hz=$(getconf CLK_TCK)
# utime + stime of a process or a thread, in clock ticks (fields 14 and 15 of stat,
# counted after the command name, which may hold blanks).
ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }
# The render thread's id. The program runs some 135 threads: a process forked per
# thread would take longer than a sample on a loaded machine, so /proc is read whole.
render_tid() {
  grep -lx QSGRenderThread /proc/"$machine_pid"/task/*/comm 2>/dev/null | sed -n '1s|^.*/task/\([0-9]*\)/comm$|\1|p'
}

# Every thread's ticks, one "tid comm ticks" line each; a thread that ends between the
# listing and the reading is left out.
all_ticks() {
  cat /proc/"$machine_pid"/task/*/stat 2>/dev/null | awk '{
      rest = $0
      sub(/^.*\) /, "", rest)
      comm = substr($0, index($0, "(") + 1)
      comm = substr(comm, 1, length(comm) - length(rest) - 2)
      gsub(/ /, "_", comm)
      split(rest, f, " ")
      print $1, comm, f[12] + f[13]
    }'
}

# Samples for the given seconds and prints one line under the given name, then the
# busiest threads.
sample() {
  local seconds=$1 name=$2 render p0 u0 r0=0 p1 u1 r1=0 start end threads0
  render=$(render_tid)
  threads0=$(all_ticks)
  p0=$(ticks "/proc/$machine_pid/stat")
  u0=$(ticks "/proc/$machine_pid/task/$machine_pid/stat")
  [ -n "$render" ] && r0=$(ticks "/proc/$machine_pid/task/$render/stat")
  start=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks "/proc/$machine_pid/stat")
  u1=$(ticks "/proc/$machine_pid/task/$machine_pid/stat")
  [ -n "$render" ] && r1=$(ticks "/proc/$machine_pid/task/$render/stat" 2>/dev/null || echo "$r0")
  end=$(date +%s.%N)
  awk -v name="$name" -v p=$((p1 - p0)) -v u=$((u1 - u0)) -v r=$((r1 - r0)) -v hz="$hz" \
    -v s="$start" -v e="$end" -v render="${render:-none}" 'BEGIN {
      t = (e - s) * hz
      printf "%-5s %5.1f s: process %5.1f %%, interface thread %5.1f %%, render thread (%s) %5.1f %% of one core\n",
        name, e - s, 100 * p / t, 100 * u / t, render, 100 * r / t
    }'
  join <(echo "$threads0" | sort) <(all_ticks | sort) | awk -v hz="$hz" -v s="$start" -v e="$end" '{
      d = $5 - $3
      if (d > 0)
        printf "%6.1f %%  %s (%s)\n", 100 * d / ((e - s) * hz), $2, $1
    }' | sort -rn | sed -n '1,5s/^/      /p'
}

# Threads come and go while they are read: a vanished one must not end the sampling.
set +e
sample "$idle_seconds" idle
answer=$(curl -s -X POST "$base/start/auto_vision")
sample "$run_seconds" run
echo "run: start answered $answer; active id at the end $(active_id)"
curl -s "$base/halt" >/dev/null
for _ in $(seq 1 300); do
  [ "$(active_id)" = 0 ] && break
  sleep 0.2
done
sleep 2
idle_percent=$(sample "$idle_seconds" idle | tee /dev/stderr | sed -n 's/^idle.*process *\([0-9.]*\) %.*/\1/p')
awk -v p="$idle_percent" 'BEGIN { printf "idle bound 15 %% of one core: %s\n", (p < 15 ? "met" : "NOT met") }'
