#!/usr/bin/env bash
# Pictures of the agent's window for CI and for reviewers: builds, starts a
# virtual X server (Xvfb) with a tray host (trayer), runs the demo agent
# against the PBX simulator and takes, in Cz, De and Eng, the main window, the
# settings menu, the tray icon with its menu, every dialog and the help
# window. The PNG files land in build/screenshots/ (emptied first); every
# expected file is checked. Exits non-zero on any failure.
#
#   scripts/screenshots.sh
#   BUILD_DIR=/path/to/build scripts/screenshots.sh   # another build folder
#   SKIP_BUILD=1 scripts/screenshots.sh               # the build folder as it is
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
# shellcheck source=scripts/demo-setup.sh
. "$top/scripts/demo-setup.sh"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  "$top/scripts/build.sh" "$build"
fi
bin=$build/bin
demo=$build/screenshots-demo
out=$build/screenshots
for program in varno-screenshots agent pbxsim; do
  [ -x "$bin/$program" ] || { echo "screenshots: $bin/$program is missing; build it first" >&2; exit 1; }
done
for tool in Xvfb trayer xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A virtual X server on a free display (Xvfb picks it and writes its number
# to the file) and the tray host on it. Another X server that starts or ends
# on the machine meanwhile can take the display away: then both start again.
start_display() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "screenshots: Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "screenshots: Xvfb gave no display number" >&2; return 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  echo "screenshots: Xvfb on $DISPLAY" >&2

  # The tray host: a grey bar in the bottom left corner, so that the tray
  # menu opens beside the icon (the screen's right edge would push it over).
  trayer --edge bottom --align left --widthtype pixel --width 120 --height 32 --SetDockType true \
    --transparent true --alpha 0 --tint 0xd4d4d4 >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '("trayer"' && return 0
    kill -0 "$trayer_pid" 2>/dev/null || { cat "$work/trayer.log" >&2; echo "screenshots: trayer ended" >&2; return 1; }
    sleep 0.1
  done
  echo "screenshots: the tray host's window did not appear" >&2
  return 1
}
stop_display() {
  local pid
  for pid in "$trayer_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  for pid in "$trayer_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
  done
  trayer_pid="" xvfb_pid=""
}
work=$(mktemp -d)
xvfb_pid="" trayer_pid="" shm=/varno-screenshots.$$
cleanup() {
  if [ -n "$demo_sim_pid" ]; then
    kill "$demo_sim_pid" 2>/dev/null || true
    wait "$demo_sim_pid" 2>/dev/null || true
  fi
  stop_display
  # The line interface never removes its block; this one is the run's own.
  rm -f "/dev/shm$shm" "/dev/shm$shm.lock"
  rm -rf "$work"
}
trap cleanup EXIT

for attempt in 1 2 3; do
  start_display && break
  stop_display
  [ "$attempt" = 3 ] && { echo "screenshots: no X display with a tray host" >&2; exit 1; }
  sleep 1
done

# The demo agent's folder, as scripts/run-agent.sh lays it out, with the
# simulator's line on a pty. The TCP port is any free one, the line
# interface gets a shared memory object of its own and service settings go
# to an offline root in the folder, so the run touches nothing outside it.
rm -rf "$demo"
demo_prepare "$bin" "$demo"
link=/tmp/varno-shots.$$
demo_start_pbxsim "$bin" "$top/tools/pbxsim/scenarios/demo.ini" "$link" "$demo/pbxsim.log"
demo_write_ini "$demo" "$link" 0
mkdir -p "$demo/systemd-root" "$demo/config" && mkdir -m 700 "$work/runtime"

rm -rf "$out" && mkdir -p "$out"
status=0
(cd "$demo" && env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  VARNO_SYSTEMD_ROOT="$demo/systemd-root" XDG_CONFIG_HOME="$demo/config" XDG_RUNTIME_DIR="$work/runtime" QLIN2_SHM_NAME="$shm" \
  timeout -k 5 110 "$bin/varno-screenshots" --program-dir "$demo" --out "$out") || status=$?
if [ "$status" != 0 ]; then
  echo "screenshots: varno-screenshots failed (status $status)" >&2
  exit 1
fi

# The agent's shutdown resets the message counters of every line in the PBX:
# the simulator's last counters are all zero.
last=$(grep -E '^[0-9.]+ INFO [0-9]+ counters ' "$demo/pbxsim.log" | tail -n1)
if [ "${last#* counters }" != '0:0/0/0/0 1:0/0/0/0 2:0/0/0/0 3:0/0/0/0' ]; then
  echo "screenshots: the simulator saw no counter reset at the agent's shutdown ($demo/pbxsim.log)" >&2
  exit 1
fi

# Every picture there, a PNG, and not a trifle.
missing=0
for lang in Cz De Eng; do
  for name in main-window tray-menu menu-settings about mail602 directory port traps log info billing services \
    help; do
    file=$out/$lang-$name.png
    if [ ! -f "$file" ]; then
      echo "screenshots: $file is missing" >&2; missing=1; continue
    fi
    if [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
      echo "screenshots: $file is not a PNG" >&2; missing=1; continue
    fi
    if [ "$(stat -c %s "$file")" -lt 1000 ]; then
      echo "screenshots: $file is too small to show anything ($(stat -c %s "$file") bytes)" >&2; missing=1
    fi
  done
done
[ "$missing" = 0 ] || exit 1
echo "screenshots: $(find "$out" -name '*.png' | wc -l) pictures in $out"
