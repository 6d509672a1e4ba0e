#!/usr/bin/env bash
# The agent's main job: builds everything, then runs the agent headless with
# its log on the terminal (with --window: the window program, where a display
# exists). Without a PBX it starts the PBX simulator on a
# pseudo-terminal and points the agent at it; with --pbx DEVICE it uses the
# real line. Ctrl-C ends the agent the way its close command does.
#
#   scripts/run-agent.sh                  # against the simulator (tools/pbxsim/scenarios/demo.ini)
#   scripts/run-agent.sh --pbx /dev/ttyUSB0
#   scripts/run-agent.sh --scenario FILE  # another simulator scenario
#   scripts/run-agent.sh --window         # the window and its tray icon (--window --hide: tray only)
#
# The run lives in build/demo/: the agent's copy (with libQLIN2.so beside it:
# the line interface is on; and libagentq5.so: the mail gateway is on), its
# agent.INI, the billing file DATA.NEW, the simulator's request log
# pbxsim.log, the demo mailboxes in mail/ (made afresh each run) with their
# gateway configuration gateway.ini, and outbox/, where a stand-in for
# sendmail files every message the agent sends (one file each).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/demo-setup.sh
. "$top/scripts/demo-setup.sh"
pbx="" scenario="$top/tools/pbxsim/scenarios/demo.ini" ipport=1234 window=0 hide=
while [ $# -gt 0 ]; do
  case "$1" in
    --pbx) pbx=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --ip-port) ipport=$2; shift 2 ;;
    --window) window=1; shift ;;
    --hide) hide=/hide; shift ;;
    *) echo "usage: $0 [--pbx DEVICE] [--scenario FILE] [--ip-port PORT] [--window [--hide]]" >&2; exit 2 ;;
  esac
done

"$top/scripts/build.sh" "$top/build"
bin=$top/build/bin
demo=$top/build/demo
demo_prepare "$bin" "$demo"
mail=$demo/mail

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "$pbx" ]; then
  pbx=/tmp/varno-pbx.$$
  demo_start_pbxsim "$bin" "$scenario" "$pbx" "$demo/pbxsim.log" || { sim_pid=$demo_sim_pid; exit 1; }
  sim_pid=$demo_sim_pid
  echo "PBX simulator on $(readlink "$pbx"), requests logged to $demo/pbxsim.log" >&2
fi

demo_write_ini "$demo" "$pbx" "$ipport"
echo "Gateway on TCP port $ipport; try: $bin/pbxquery --port $ipport 00 16 00" >&2
echo "Line interface on; try: $bin/qlinmon lines; $bin/qlinmon watch 102; $bin/qlinmon dial 101 0123" >&2
echo "Mail gateway on; try: $bin/mailcheck $demo/gateway.ini; echo hi > $mail/karel/new/\$(date +%s).demo" >&2

cd "$demo"
if [ "$window" = 1 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): the agent runs headless" >&2
  window=0
fi
if [ "$window" = 1 ]; then
  "$demo/agent" $hide &
else
  env -u DISPLAY -u WAYLAND_DISPLAY "$demo/agent" &
fi
agent_pid=$!
trap 'kill -TERM $agent_pid 2>/dev/null' INT TERM
wait $agent_pid || true
wait $agent_pid 2>/dev/null || true
