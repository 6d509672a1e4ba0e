# shellcheck shell=bash
# The demo agent's folder, shared by scripts/run-agent.sh and
# scripts/screenshots.sh (source it; it defines functions only):
#
#   demo_prepare BIN DEMO              the agent's copy (with libQLIN2.so and
#                                      libagentq5.so beside it), the language
#                                      files, help/, the demo mailboxes in mail/
#                                      (made afresh), their gateway.ini, and
#                                      outbox/ with a stand-in for sendmail
#   demo_start_pbxsim BIN SCENARIO LINK LOG
#                                      the PBX simulator on a pseudo-terminal
#                                      linked at LINK, in the background; its
#                                      process id in demo_sim_pid
#   demo_write_ini DEMO PORT IPPORT    agent.INI against the line PORT
#                                      (a device path) and the TCP port IPPORT

demo_prepare() {
  local bin=$1 demo=$2
  mkdir -p "$demo"
  # The configuration file is the program's path with ".INI": the demo has a
  # copy of the program so that it keeps its settings apart from build/bin.
  cp --remove-destination "$bin/agent" "$bin/libQLIN2.so" "$bin/libagentq5.so" "$bin"/Language.* "$demo/"
  rm -rf "$demo/help" && cp -r "$bin/help" "$demo/help"

  # The demo mailboxes: Maildirs of the owners of lines 101, 102, 103 and 200.
  local mail=$demo/mail box
  rm -rf "$mail"
  for box in anna karel eva reception; do mkdir -p "$mail/$box/new" "$mail/$box/cur" "$mail/$box/tmp"; done
  demo_deliver "$mail/anna" "" 1; demo_deliver "$mail/anna" "" 2; demo_deliver "$mail/anna" "" 3 ""
  demo_deliver "$mail/anna" "" 4 S
  demo_deliver "$mail/anna" .Fax 5; demo_deliver "$mail/anna" .Voice 6
  demo_deliver "$mail/karel" "" 7
  demo_deliver "$mail/reception" .Voice 8; demo_deliver "$mail/reception" .Voice 9
  # sendmail's stand-in: each message it is given becomes a file in outbox/.
  rm -rf "$demo/outbox" && mkdir -p "$demo/outbox"
  cat > "$demo/sendmail" <<'SH'
#!/bin/sh
out=$(dirname "$0")/outbox
cat > "$out/.incoming.$$" && mv "$out/.incoming.$$" "$out/$(date +%Y%m%d-%H%M%S).$$.eml"
SH
  chmod +x "$demo/sendmail"
  cat > "$demo/gateway.ini" <<INI
[Gateway]
User=agent
Sendmail=$demo/sendmail -t -i
From=varno-agent@pbx.example.net
[Mailbox anna]
Owner=Anna Novakova
Phone=101
Maildir=$mail/anna
[Mailbox karel]
Owner=Karel Dvorak
Phone=102
Maildir=$mail/karel
[Mailbox eva]
Owner=Eva Horakova
Phone=103
Maildir=$mail/eva
[Mailbox reception]
Owner=Reception
Phone=200
Maildir=$mail/reception
[Routes]
Q=%s@sms.example.net
F=%s@fax.example.net
INI
}

# One demo message: MAILDIR FOLDER NAME [INFO] (with INFO: already seen, in cur/).
demo_deliver() {
  local base=$1${2:+/$2}
  mkdir -p "$base/new" "$base/cur" "$base/tmp"
  local file="$base/new/$3.demo"
  [ $# -ge 4 ] && file="$base/cur/$3.demo:2,$4"
  printf 'From: someone@example.net\nSubject: demo message %s\n\nHello.\n' "$3" > "$file"
}

# shellcheck disable=SC2034 # read by the scripts that source this file
demo_sim_pid=""
demo_start_pbxsim() {
  local bin=$1 scenario=$2 link=$3 log=$4
  "$bin/pbxsim" --scenario "$scenario" --link "$link" --log "$log" --control none >/dev/null &
  # shellcheck disable=SC2034 # read by the scripts that source this file
  demo_sim_pid=$!
  local _
  for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
  echo "demo: the PBX simulator made no line at $link" >&2
  return 1
}

demo_write_ini() {
  local demo=$1 port=$2 ipport=$3
  cat > "$demo/agent.INI" <<INI
[Set]
Lang=Eng
Port=$port:19200,N,8,1
IPPort=$ipport
SendUct=1
UctFile=DATA.NEW
QLIN=1
[Prefix]
0=9
[M602]
CestaKeKonfiguraciMail602=$demo/gateway.ini
Uzivatel=agent
CestaKPracovnimuAdresari=$demo
[Trapy]
AdresaPrijemce=operator@example.net
TypAdresyPrijemce=I
Subject=Varno Agent
INI
}
