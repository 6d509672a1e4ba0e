#!/usr/bin/env bash
# Checks the service unit and the desktop entry; any finding fails.
#
#   scripts/check-units.sh            # packaging/ of the tree
#   scripts/check-units.sh FOLDER     # the unit and the entry as the varno-agent
#                                     # package in FOLDER (scripts/package.sh) installs them
#
# systemd-analyze verify checks directives and values, and that the program
# exists. The unit names /usr/lib/varno-agent/agent, which a build machine
# does not have: the check runs on a copy whose program is the one in the
# package (or, for the tree, a stand-in executable). verify reports bad keys
# and values but still succeeds, so any line it prints counts as a finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=/usr/lib/varno-agent/agent

for tool in systemd-analyze:systemd desktop-file-validate:desktop-file-utils dpkg-deb:dpkg; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "check-units: ${tool%%:*} is missing; run: sudo apt-get install -y ${tool#*:}" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  debs=("$1"/varno-agent_*.deb)
  if [ ! -f "${debs[0]}" ]; then
    echo "check-units: no varno-agent_*.deb in $1" >&2
    exit 1
  fi
  root=$work/root
  dpkg-deb -x "${debs[0]}" "$root"
  unit=$root/lib/systemd/system/varno-agent.service
  desktop=$root/usr/share/applications/varno-agent.desktop
  for file in "$unit" "$desktop" "$root$program"; do
    [ -e "$file" ] || { echo "check-units: the package lacks ${file#"$root"}" >&2; exit 1; }
  done
  [ -x "$root$program" ] || { echo "check-units: $program in the package is not executable" >&2; exit 1; }
  stand_in=$root$program
  unit_label="${debs[0]##*/}: ${unit#"$root"/}"
  desktop_label="${debs[0]##*/}: ${desktop#"$root"/}"
else
  unit=$top/packaging/varno-agent.service
  desktop=$top/packaging/varno-agent.desktop
  stand_in=$work/agent
  printf '#!/bin/sh\nexit 0\n' >"$stand_in"
  chmod +x "$stand_in"
  unit_label=${unit#"$top"/}
  desktop_label=${desktop#"$top"/}
fi

findings=0

# The copy keeps the unit's name, so that verify reads it as the same unit.
copy=$work/varno-agent.service
grep -q "^ExecStart=$program " "$unit" || { echo "check-units: $unit does not start $program" >&2; exit 1; }
sed "s#^ExecStart=$program #ExecStart=$stand_in #" "$unit" >"$copy"
report=$(systemd-analyze verify --man=no "$copy" 2>&1) || findings=1
if [ -n "$report" ]; then
  printf '%s\n' "$report" | sed "s#$work/##" >&2
  findings=1
fi
echo "check-units: systemd-analyze verify $unit_label: $([ -z "$report" ] && echo clean || echo findings)"
systemd-analyze security --offline=true --no-pager "$copy" 2>/dev/null | grep -m1 'Overall exposure' | sed 's/^→ /check-units: /' || true

report=$(desktop-file-validate "$desktop" 2>&1) || findings=1
if [ -n "$report" ]; then
  printf '%s\n' "$report" >&2
  findings=1
fi
echo "check-units: desktop-file-validate $desktop_label: $([ -z "$report" ] && echo clean || echo findings)"

exit $findings
