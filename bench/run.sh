#!/usr/bin/env bash
# The gateway benchmark: the agent (headless, default log flags) against the
# PBX simulator, driven over TCP with 1, 10, 100 and 1000 connections for
# three mixes, each figure beside a baseline measured in the same run:
#   local      item 22 from the agent's poll and cached reads, beside a bare
#              Qt server answering every read with a fixed reply;
#   forwarded  a request the agent sends to the PBX (command 2), beside the
#              round trip over the pty to the simulator alone;
#   mix        half of each.
# One line per case: rate, p50/p99 latency, the agent's CPU time and peak
# memory during the case.
#   forwarding command 2 forwarded with the reply cache off, at 1, 10 and 100
#              connections, with [Timer] SendOnReply=0 (the next request
#              leaves at the next tick) and =1 (as soon as the reply is in),
#              each with its share of the pty round-trip rate measured just
#              before in the same run.
#   window     log lines a second that the shown window takes in (offscreen)
#              with its event loop never 50 ms late, beside the headless core
#              (bench_windowlog; BENCH_SECONDS per offered rate).
# BENCH_CASES picks the cases (default: local forwarded mix forwarding window);
# BENCH_SECONDS the seconds per case (default 3); BUILD_DIR the build folder
# (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${BENCH_SECONDS:-3}
cases=" ${BENCH_CASES:-local forwarded mix forwarding window} "
build=${BUILD_DIR:-$top/build}
[[ $build == /* ]] || build=$PWD/$build
built=$("$top/scripts/build.sh" "$build" 2>&1) || { tail -n 30 <<< "$built" >&2; echo "bench: the build failed" >&2; exit 1; }
bin=$build/bin
work=$(mktemp -d /tmp/vb.XXXX)
echo "# work folder: $work" >&2
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

ulimit -n "$(ulimit -Hn)"
# A TCP port that nothing listens on: a refused connection says it is free.
# Below the kernel's range for outgoing connections: a port there may be taken
# as the local end of a connection (thousands are made here) between this
# probe and the agent's listen.
free_port() {
  local p low
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range
  ((low > 11000)) || low=32768
  for _ in $(seq 200); do
    p=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "bench: no free TCP port found" >&2; return 1
}
cpu_ms() { awk '{print ($14+$15)*10}' "/proc/$1/stat"; }   # utime+stime in ms (100 Hz ticks)
peak_kb() { awk '/VmHWM/{print $2}' "/proc/$1/status"; }

want() { [[ $cases == *" $1 "* ]]; }

# Baselines.
"$bin/bench_bareserver" > "$work/bare.out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bare.out" ] && break; sleep 0.1; done
bare_port=$(awk '{print $2}' "$work/bare.out")

"$bin/pbxsim" --scenario "$top/tools/pbxsim/scenarios/demo.ini" --link "$work/pbx-base" --quiet --control none >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/pbx-base" ] && break; sleep 0.1; done
if want forwarded; then
  echo "# baseline, forwarded: $("$bin/bench_ptyroundtrip" "$work/pbx-base" "$secs" 02)"
fi

# A fresh simulator and agent for each mix, so that no mix inherits
# another's queue. For local answers the line-state poll runs every 100 ms
# (instead of 600), so that its reply is always fresh; the other mixes use
# the default timers. Log flags are the defaults throughout.
start_agent() {  # $1: name, $2: extra INI lines
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$bin/agent" "$bin"/Language.* "$dir/"
  "$bin/pbxsim" --scenario "$top/tools/pbxsim/scenarios/demo.ini" --link "$dir/pbx" --quiet --control none >/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$dir/pbx" ] && break; sleep 0.1; done
  port=$(free_port)
  printf '[Set]\nPort=%s:19200,N,8,1\nIPPort=%s\n%b' "$dir/pbx" "$port" "$2" > "$dir/agent.INI"
  (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./agent 2>"$dir/agent.log") &
  agent=$!
  pids+=("$agent")
  sleep 1.5
  # The first item-22 request starts the agent's line-state poll.
  "$bin/pbxquery" --port "$port" 00 16 00 >/dev/null || true
  sleep 1
}

declare -A requests=([local]="001600 000e00" [forwarded]="02" [mix]="001600 02")
declare -A settings=([local]="[Timer]\nANInterval=100\n" [forwarded]="" [mix]="")
for mix in local forwarded mix; do
  want "$mix" || continue
  start_agent "${mix:0:1}" "${settings[$mix]}"
  for conns in 1 10 100 1000; do
    if [ "$mix" != forwarded ]; then
      base=$("$bin/bench_loadgen" --port "$bare_port" --conns "$conns" --seconds "$secs" --label base 001600)
    else
      base="(pty round trip above)"
    fi
    echo 5 > "/proc/$agent/clear_refs" 2>/dev/null || true   # restart the peak-memory count
    c0=$(cpu_ms "$agent")
    # shellcheck disable=SC2086
    run=$("$bin/bench_loadgen" --port "$port" --conns "$conns" --seconds "$secs" --label "$mix" ${requests[$mix]})
    c1=$(cpu_ms "$agent")
    echo "$run agent_cpu_ms=$((c1 - c0)) agent_peak_kb=$(peak_kb "$agent") | baseline: $base"
  done
  kill "$agent" 2>/dev/null || true
done

# Forwarding at the line's pace: every request goes to the PBX (the cache is
# off, so no reply from it counts as forwarded), beside the pty round trip
# to the simulator alone, measured just before.
if want forwarding; then
  pty=$("$bin/bench_ptyroundtrip" "$work/pbx-base" "$secs" 02)
  pty_rps=$(sed -E 's/.* rps=([0-9]+).*/\1/' <<< "$pty")
  echo "# baseline, forwarding: $pty"
  for send_on_reply in 0 1; do
    start_agent "f$send_on_reply" "MaxCache=0\n[Timer]\nSendOnReply=$send_on_reply\n"
    for conns in 1 10 100; do
      echo 5 > "/proc/$agent/clear_refs" 2>/dev/null || true
      c0=$(cpu_ms "$agent")
      run=$("$bin/bench_loadgen" --port "$port" --conns "$conns" --seconds "$secs" \
        --label "forwarding SendOnReply=$send_on_reply" 02)
      c1=$(cpu_ms "$agent")
      rps=$(sed -E 's/.* rps=([0-9]+).*/\1/' <<< "$run")
      share=$(awk -v a="$rps" -v b="$pty_rps" 'BEGIN { printf "%.0f", (b > 0) ? 100 * a / b : 0 }')
      goal=""
      if [ "$send_on_reply" = 1 ] && [ "$conns" -ge 10 ]; then
        if ((share >= 80)); then goal=" (goal 80 %: met)"; else goal=" (goal 80 %: missed)"; fi
      fi
      echo "$run agent_cpu_ms=$((c1 - c0)) agent_peak_kb=$(peak_kb "$agent") | ${share} % of the pty round trip${goal}"
    done
    kill "$agent" 2>/dev/null || true
  done
fi

# The window's log list under a flood of log lines, beside the headless core.
if want window; then
  "$bin/bench_windowlog" "$secs" 2>/dev/null | sed 's/^/window: /'
fi
