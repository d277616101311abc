# Sourced by the scripts that run the whole machine simulated (run-sim.sh,
# screenshots.sh, bench/bench_idle_window.sh): the data folder, the configuration and
# the virtual X screen they share.

sim_free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The folders of a data folder under $1, and its config.ini for the simulated card and
# cameras; further arguments are lines added to it as they stand.
sim_data_folder() {
  local data=$1
  shift
  mkdir -p "$data/share/halvorin-zn42" "$data/home" "$data/tmp" "$data/work"
  {
    printf '%s\n' '[General]' 'shimmed_card=true' 'camera_lower_use=Fake' 'camera_upper_use=Fake' \
      'fast_forward=1' 'shimmed_ratio=0.1'
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi
  } >"$data/share/halvorin-zn42/config.ini"
}

# Xvfb at 1920x1080x24 on a display nobody uses, its log under $1; sets xvfb_pid and
# exports DISPLAY and QT_QPA_PLATFORM once the screen is there.
sim_start_xvfb() {
  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
  done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
}

# Closes the machine ($machine_pid, when set) and the screen ($xvfb_pid), and removes
# $root: the EXIT trap of the scripts that use sim_start_xvfb.
sim_cleanup() {
  if [ -n "${machine_pid:-}" ]; then
    kill -TERM "$machine_pid" 2>/dev/null || true
    wait "$machine_pid" 2>/dev/null || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
