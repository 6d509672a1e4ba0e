#!/usr/bin/env bash
# Builds the Debian packages (varno-agent, libqlin2-1, libqlin2-dev) from the
# working tree as it stands: every tracked file and every new file that git
# does not ignore, edits included, nothing committed or stashed for it.
#
#   scripts/package.sh [FOLDER]     # default build/package
#
# FOLDER/src is the copy that dpkg-buildpackage builds in (its log in
# FOLDER/build.log); the .deb files and the .changes land in FOLDER. The
# packages must pass lintian without errors or warnings and their unit and
# desktop entry scripts/check-units.sh. Installs nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/package}
start=$SECONDS

missing=()
for tool in dpkg-buildpackage:dpkg-dev dh:debhelper fakeroot:fakeroot lintian:lintian \
  desktop-file-validate:desktop-file-utils systemd-analyze:systemd git:git; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: missing packages: ${missing[*]}" >&2
  echo "run:     sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$out/src
rm -rf "$src"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$src"

# The working tree's files; one deleted but not yet staged is left out.
cd "$top"
git ls-files -z --cached --others --exclude-standard --deduplicate |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null --files-from=- -cf - | tar -xf - -C "$src"
[ -f "$src/debian/control" ] || { echo "package: no debian/ in the working tree" >&2; exit 1; }

if ! unmet=$(cd "$src" && dpkg-checkbuilddeps 2>&1); then
  echo "$unmet" >&2
  echo "run:     sudo apt-get build-dep $src" >&2
  exit 1
fi

echo "package: building in $src (log: $out/build.log)"
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi

shopt -s nullglob
changes=("$out"/varno-agent_*.changes)
debs=("$out"/*.deb)
if [ ${#changes[@]} -ne 1 ] || [ ${#debs[@]} -eq 0 ]; then
  echo "package: expected one .changes and the .deb files in $out" >&2
  exit 1
fi

for deb in "${debs[@]}"; do
  echo
  echo "== $(basename "$deb")"
  dpkg-deb -c "$deb"
done

echo
echo "package: lintian ${changes[0]##*/}"
lintian --fail-on error,warning "${changes[0]}"
echo "package: lintian found no error and no warning"

"$top/scripts/check-units.sh" "$out"

echo "package: done in $((SECONDS - start)) s; packages in $out"
