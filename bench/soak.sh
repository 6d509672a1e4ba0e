#!/usr/bin/env bash
# The soak: the agent (headless, default log flags, the reply cache on) runs
# for SOAK_SECONDS (default 3600) against the PBX simulator, which makes a
# billing record every SOAK_BILL_PERIOD seconds (default 2.5) and misbehaves
# on a schedule, while bench_hostile attacks the gateway (random bytes, 1 MB
# requests, connect-and-close, clients that never read, slow readers, and
# clients whose requests the PBX never answers, each holding the line for the
# agent's whole reply wait).
#
# The line's faults cycle in slots of 8 s (1 s all clear, then 7 s of one
# fault), driven through the simulator's control FIFO: late answers (also
# past the agent's wait), doubled answers, noise and 0xE0 before answers, and
# the faults that destroy an answer after the PBX has carried the request
# out (bad CRCs, 0xE0 instead of answers, answers cut short, the line hanging
# up), billing reads included; silence long enough to make the agent declare
# the line failed, refusals, and garbage between packets. The last 18 s of
# every report period are quiet; then the probes run.
#
# SOAK_RESTARTS times (default one per 5 minutes, at least 2) the agent is
# killed with SIGKILL and started again on the same billing file: every
# other time while the answer to a billing read is on its way (a late answer
# is asked for, and the agent dies before it comes), otherwise wherever it is.
#
# Every SOAK_REPORT_SECONDS (default 60) and at the end one line: a local
# request (command 4, answered from the agent's billing list) and a
# forwarded one (item 5, read from the PBX) through pbxquery, with their
# latency; the longest wait between two of the agent's line-state reads in
# the last 12 s (the quiet end of the period, the unanswered clients still
# at it); the agent's VmRSS and open descriptors; the records the simulator
# has handed out and the records in the billing file.
#
# Fails (exit 1) when
#   - a probe gets no answer, or the agent or the simulator has died;
#   - in a quiet stretch the agent's line-state poll waited more than
#     SOAK_POLL_GAP_MS (default 3000; it is due every 600 ms and may wait
#     behind one client request of about 1 s);
#   - VmRSS after the warm-up (SOAK_WARMUP_SECONDS, default 120, at most half
#     the run) grows by more than SOAK_RSS_TOLERANCE_KB (default 4096) over
#     its figure at the first report after the warm-up;
#   - once the hostile clients have gone, the agent holds more than 2
#     descriptors beyond its figure before they came;
#   - after the simulator's last record has been fetched, the billing file is
#     not exactly records 1..N in order, each once (whatever the line and the
#     restarts did);
#   - the agent does not end with status 0 on SIGTERM;
#   - the simulator refused a control statement (a fault of this script).
#
#   bench/soak.sh                                  # one hour
#   SOAK_SECONDS=120 bench/soak.sh                 # the CI run
#   BUILD_DIR=build-bench SOAK_KEEP=1 bench/soak.sh
#
# SOAK_SEND_ON_REPLY (default 1) is the agent's [Timer] SendOnReply;
# SOAK_SEED seeds the hostile clients (default the process id; printed at
# the start). The work folder is kept after a failure or with SOAK_KEEP=1:
# agent.log, pbxsim.log (every request the PBX saw), sim.out, hostile.out,
# the agent's DATA.NEW.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
[[ $build == /* ]] || build=$PWD/$build
total=${SOAK_SECONDS:-3600}
period=${SOAK_REPORT_SECONDS:-60}
warmup=${SOAK_WARMUP_SECONDS:-120}
((warmup <= total / 2)) || warmup=$((total / 2))
tolerance_kb=${SOAK_RSS_TOLERANCE_KB:-4096}
bill_period=${SOAK_BILL_PERIOD:-2.5}
send_on_reply=${SOAK_SEND_ON_REPLY:-1}
restarts=${SOAK_RESTARTS:-$((total / 300 > 2 ? total / 300 : 2))}
poll_gap_limit=${SOAK_POLL_GAP_MS:-3000}
seed=${SOAK_SEED:-$$}
((period >= 30)) || { echo "soak: SOAK_REPORT_SECONDS must be 30 or more" >&2; exit 2; }

built=$("$top/scripts/build.sh" "$build" 2>&1) || { tail -n 30 <<< "$built" >&2; echo "soak: the build failed" >&2; exit 1; }
bin=$build/bin
work=$(mktemp -d /tmp/vs.XXXX)
echo "# soak: ${total}s, work folder $work, seed $seed" >&2
pids=()
failures=0
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$failures" -eq 0 ] && [ -z "${SOAK_KEEP:-}" ]; then rm -rf "$work"; else echo "# soak: kept $work" >&2; fi
}
trap cleanup EXIT
fail() { echo "soak: FAIL: $*"; failures=$((failures + 1)); }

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
  echo "soak: no free TCP port found" >&2; return 1
}

# The PBX: a few extensions (line 0 busy every other second, so that the
# line-state poll has news), and one billing record every bill_period
# seconds, numbered, so that the whole sequence can be checked at the end.
record_text='2026-12-13 10:00 101 0601234567 00:01:17 3.50 soak record'
cat > "$work/soak.ini" <<INI
config 0 0 0 0 1 0
identity 3 10 64
line 0 101
line 1 102
line 2 103
line 3 200
party 64 0601234567
command14 1 2 3 4 5 6 7 8
at 1 every 2 line 0 state 2 party 1
at 2 every 2 line 0 state 0 party 0
every $bill_period bill {n} $record_text
INI
mkfifo "$work/ctl"
"$bin/pbxsim" --scenario "$work/soak.ini" --link "$work/pbx" --log "$work/pbxsim.log" --control "$work/ctl" \
  > "$work/sim.out" &
sim=$!
pids+=("$sim")
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "soak: the simulator did not start" >&2; exit 1; }
# Statements for the simulator; the FIFO takes writers one after another.
ctl() { printf '%s\n' "$@" > "$work/ctl"; }
# Requests of kind other (the unanswered clients' command 0x30) are never
# answered, whatever else the line does.
ctl "fault silent on other"

mkdir "$work/agent"
cp "$bin/agent" "$bin"/Language.* "$work/agent/"
port=$(free_port)
# A line failure pauses the conversation for 3 s instead of a minute, so
# that each period's silence ends in a recovery before the probes; a line
# that hung up is opened again every second.
cat > "$work/agent/agent.INI" <<INI
[Set]
Port=$work/pbx:19200,N,8,1
IPPort=$port
SendUct=1
UctFile=DATA.NEW
[Timer]
MaxErrorTick=30
SendOnReply=$send_on_reply
ReopenInterval=1
INI
start_agent() {
  (cd "$work/agent" && exec env -u DISPLAY -u WAYLAND_DISPLAY ./agent 2>> "$work/agent.log") &
  agent=$!
  pids+=("$agent")
}
start_agent

ms_now() { echo $(($(date +%s%N) / 1000000)); }
# "ok/<ms>" or "FAIL/<ms>" for one request through the gateway.
probe() {
  local t0 rc=0
  t0=$(ms_now)
  "$bin/pbxquery" --port "$port" --timeout "$1" "${@:2}" > /dev/null 2>> "$work/probe.err" || rc=$?
  if [ "$rc" -eq 0 ]; then echo "ok/$(($(ms_now) - t0))ms"; else echo "FAIL/$(($(ms_now) - t0))ms"; fi
}
rss_kb() { awk '/^VmRSS/{print $2}' "/proc/$agent/status"; }
fds() { find "/proc/$agent/fd" -mindepth 1 -maxdepth 1 2> /dev/null | wc -l; }
# Records the simulator has handed out: the number in its last note on a billing read.
last_line() { tac "$work/pbxsim.log" | grep -a -m1 -E "$1" || true; }  # tac ends early: no pipefail here
handed_out() { last_line '^[0-9.]+ INFO [0-9]+ bill record [0-9]+,' | sed -E 's/.* record ([0-9]+),.*/\1/'; }
# The simulator's last note on a billing read.
last_bill_note() { last_line '^[0-9.]+ INFO [0-9]+ bill '; }
on_file() { if [ -e "$work/agent/DATA.NEW" ]; then wc -l < "$work/agent/DATA.NEW"; else echo 0; fi; }

# The agent is up once the gateway answers.
wait_for_agent() {
  for _ in $(seq 100); do
    "$bin/pbxquery" --port "$port" --timeout 500 04 > /dev/null 2>&1 && break
    sleep 0.1
  done
  kill -0 "$agent" 2> /dev/null
}
wait_for_agent || { echo "soak: the agent did not start" >&2; exit 1; }
fds_before=$(fds)

"$bin/bench_hostile" --port "$port" --seconds "$total" --seed "$seed" > "$work/hostile.out" 2>&1 &
hostile=$!
pids+=("$hostile")

# One fault for each 8-second slot, taken in turn across the whole run; the
# ones that destroy answers first, so that a short run meets them.
faults=(
  "fault crc"
  "fault e0only"
  "fault cut"
  "fault hangup 500 on bill count 2"
  "fault delay 1500 on bill,rebill"
  "fault silent"
  "fault twice"
  "fault noise"
  "garbage"
  "fault e0only on bill|fault delay 1200 on rebill"
  "fault delay 300"
  "fault e0"
  "fault delay 2500"
  "status states 3|status other 2|status read 7"
  "status bill 5"
  "fault delay 150|fault twice|fault noise 0x01 0x02 0x03"
  "fault silent on bill"
  "fault cut on bill,rebill|fault crc on states"
)
all_clear=("fault clear" "fault silent on other" "status states 0" "status other 0" "status read 0" "status bill 0")
slot_index=0 current=""
fault_step() {  # $1: second within the report period
  local pos=$1 window=$(((period - 18) / 8 * 8))
  if ((pos >= window)); then
    [ -z "$current" ] || { ctl "${all_clear[@]}"; current=""; }
    return
  fi
  case $((pos % 8)) in
    0) [ -z "$current" ] || ctl "${all_clear[@]}"; current="" ;;
    1)
      current=${faults[slot_index % ${#faults[@]}]}
      slot_index=$((slot_index + 1))
      [ "$current" = garbage ] || { IFS='|' read -r -a stmts <<< "$current"; ctl "${stmts[@]}"; }
      ;;
  esac
  # Garbage between packets, every second of its slot: bytes that start no
  # frame, 0xE0 (the agent ends its wait), a frame with a bad CRC.
  [ "$current" != garbage ] || ctl "send noise 0x11 0x55 0xaa 0x7f 0x00 0xff 0x13" "send e0 2" "send badcrc 77 0 22 0"
}

# The longest wait in ms between two line-state reads the simulator saw in
# its last 12 s, or -1 when it saw fewer than two.
poll_gap_ms() {
  tail -n 50000 "$work/pbxsim.log" | awk '$2 == "RX" && $4 == "states" { t[n++] = $1 }
    END { if (n < 2) { print -1; exit } g = 0
          for (i = 1; i < n; i++) if (t[i - 1] >= t[n - 1] - 12 && t[i] - t[i - 1] > g) g = t[i] - t[i - 1]
          printf "%d\n", g * 1000 }'
}

rss_base="" rss_max=0 rss_warm_t=0 gap_max=0
report() {  # $1: seconds since the start; $2: judge the poll's pace (a quiet stretch with the clients at it)
  local local_r fwd_r rss n f gap
  kill -0 "$agent" 2> /dev/null || { fail "the agent died (see $work/agent.log)"; return; }
  kill -0 "$sim" 2> /dev/null || { fail "the simulator died"; return; }
  gap=$(poll_gap_ms)
  local_r=$(probe 3000 04)
  # A forwarded request takes its turn among the connections with one
  # waiting, the unanswered ones holding the line about 1 s each.
  fwd_r=$(probe 10000 00 05 00)
  rss=$(rss_kb)
  n=$(handed_out)
  f=$(on_file)
  if [ "$1" -ge "$warmup" ]; then
    if [ -z "$rss_base" ]; then rss_base=$rss rss_warm_t=$1; fi
    if ((rss > rss_max)); then rss_max=$rss; fi
  fi
  printf 'soak t=%ss local=%s forwarded=%s poll_gap=%sms rss_kb=%s fds=%s records_sim=%s records_file=%s\n' \
    "$1" "$local_r" "$fwd_r" "$gap" "$rss" "$(fds)" "${n:-0}" "$f"
  [[ $local_r == ok/* ]] || fail "t=$1s: the local request got no answer"
  [[ $fwd_r == ok/* ]] || fail "t=$1s: the forwarded request got no answer"
  if [ "${2:-0}" = 1 ]; then
    ((gap >= 0)) || fail "t=$1s: the agent read the line states fewer than twice in 12 s"
    ((gap <= poll_gap_limit)) || fail "t=$1s: the line-state poll waited ${gap} ms (limit ${poll_gap_limit} ms)"
    ((gap <= gap_max)) || gap_max=$gap
  fi
}

# The agent killed and started again on the same billing file.
restart_every=$((total / (restarts + 1)))
((restart_every >= 10)) || restart_every=10
restarted=0 killed_in_flight=0
bill_faults() { grep -a -c -E '^[0-9.]+ FAULT [0-9]+ bill ' "$work/pbxsim.log" || true; }
kill_agent() { { kill -KILL "$agent" && wait "$agent"; } 2> /dev/null || true; }
restart_agent() {
  if ((restarted % 2 == 0)); then
    # While the answer to a billing read is on its way: killed within the
    # answer's delay, started again once the answer has gone out to no one
    # (a new run's first sequence numbers could meet an answer meant for
    # the last run's; the line is emptied when it is opened).
    local before
    before=$(bill_faults)
    ctl "fault delay 1500 on bill count 1"
    for _ in $(seq 100); do (($(bill_faults) > before)) && break; sleep 0.1; done
    (($(bill_faults) > before)) && killed_in_flight=$((killed_in_flight + 1))
    sleep 0.$((RANDOM % 9 + 1))
    sleep 1.6 &
    kill_agent
    wait $!
  else
    kill_agent
  fi
  restarted=$((restarted + 1))
  start_agent
  wait_for_agent || fail "the agent did not start again after restart ${restarted}"
}

start=$(date +%s)
next_report=$period
next_restart=$restart_every
while :; do
  el=$(($(date +%s) - start))
  ((el < total)) || break
  # The report first: it judges the quiet end of the period just gone,
  # which a restart would break into.
  if ((el >= next_report)); then
    report "$next_report" 1
    next_report=$((next_report + period))
    kill -0 "$agent" 2> /dev/null || break
  elif ((restarted < restarts && el >= next_restart && el % period < period - 24)); then
    restart_agent
    next_restart=$((next_restart + restart_every))
  else
    fault_step $((el % period))
  fi
  sleep 1
done

# The end: faults off, no new records; the clients go; the agent drains.
ctl "${all_clear[@]}" "timeline clear"
wait "$hostile" || true
sleep 3
fds_after=$(fds)
# The records still waiting come at about one a second.
for _ in $(seq $((total / 10 > 120 ? total / 10 : 120))); do
  [[ $(last_bill_note) == *"no record waiting"* ]] && break
  sleep 1
done
sleep 2
report "$(($(date +%s) - start))"
echo "# $(cat "$work/hostile.out")"
echo "# simulator $(ctl stats && sleep 0.5 && grep -a '^STATS' "$work/sim.out" | tail -1)"
echo "# restarts: ${restarted} (SIGKILL), ${killed_in_flight} of them while a billing answer was on its way"
echo "# line-state poll: at most ${gap_max} ms between two reads in the quiet stretches, the unanswered clients at it"
echo "# agent log: $(grep -c '' "$work/agent.log") lines, $(grep -c '!Err' "$work/agent.log" || true) '!Err'," \
  "$(grep -c -E 'refused|not accepted' "$work/agent.log" || true) refusals"

# Memory after the warm-up.
if [ -n "$rss_base" ]; then
  growth=$((rss_max - rss_base))
  echo "# rss after warm-up: ${rss_base} kB at t=${rss_warm_t}s, at most ${rss_max} kB, growth ${growth} kB" \
    "(tolerance ${tolerance_kb} kB)"
  ((growth <= tolerance_kb)) || fail "memory grew by ${growth} kB after the warm-up"
fi
# Descriptors once the clients have gone.
echo "# descriptors: ${fds_before} before the clients, ${fds_after} after them"
((fds_after <= fds_before + 2)) || fail "the agent holds ${fds_after} descriptors, ${fds_before} before the clients"

# The billing file: records 1..N as the simulator made them, in order, once.
n=$(handed_out)
n=${n:-0}
waiting=$(last_bill_note)
[[ $waiting == *"no record waiting"* ]] || fail "the simulator still has records waiting: $waiting"
for ((i = 1; i <= n; i++)); do printf '%s %s\r\n' "$i" "$record_text"; done > "$work/expected.txt"
touch "$work/agent/DATA.NEW"
if cmp -s "$work/expected.txt" "$work/agent/DATA.NEW"; then
  echo "# billing file: all ${n} records, in order, each once"
else
  fail "the billing file is not records 1..${n} in order: $(on_file) lines;" \
    "missing $(sort "$work/expected.txt" | comm -23 - <(sort -u "$work/agent/DATA.NEW") | wc -l)," \
    "duplicated $(sort "$work/agent/DATA.NEW" | uniq -d | wc -l)," \
    "first difference: $(diff <(tr -d '\r' < "$work/expected.txt") <(tr -d '\r' < "$work/agent/DATA.NEW") | head -3 | tr '\n' ' ')"
fi
# Every statement of this script must have been taken.
refused=$(grep -a -c '^ERR' "$work/sim.out" || true)
[ "$refused" -eq 0 ] || fail "the simulator refused ${refused} statements: $(grep -a -m1 '^ERR' "$work/sim.out")"
((restarted >= restarts)) || fail "only ${restarted} of ${restarts} restarts were made"

# The agent ends on SIGTERM with status 0 (before the simulator, whose line
# would otherwise vanish under it).
kill -TERM "$agent" 2> /dev/null || true
rc=0
wait "$agent" || rc=$?
[ "$rc" -eq 0 ] || fail "the agent ended with status $rc on SIGTERM"
ctl quit
if [ "$failures" -eq 0 ]; then echo "soak: PASS"; else echo "soak: ${failures} failure(s)"; exit 1; fi
