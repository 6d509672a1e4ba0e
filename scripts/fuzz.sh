#!/usr/bin/env bash
# Builds the fuzzers with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/, replays every checked-in seed corpus, then runs each fuzzer
# for FUZZ_SECONDS (default 30) on a scratch copy of its seeds. Fails when any
# input crashes, hangs, leaks or breaks a fuzzer's check, and prints how to
# reproduce it. Installs nothing: scripts/setup.sh brings clang.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/build-fuzz
seconds=${FUZZ_SECONDS:-30}

# fuzzer, seed folder under fuzz/, largest input
fuzzers=(
  "fuzz_packet_receiver corpus 9000"
  "fuzz_pbx_replies corpus-replies 4096"
  "fuzz_gateway_read corpus-gateway 2048"
  "fuzz_ini_file corpus-ini 8192"
  "fuzz_language_file corpus-lang 8192"
  "fuzz_mode_string corpus-mode 128"
)

for tool in clang clang++ cmake ninja; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is missing; scripts/setup.sh lists what to install" >&2
    exit 1
  fi
done

targets=()
for entry in "${fuzzers[@]}"; do
  read -r name _ <<<"$entry"
  targets+=("$name")
done
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DVARNO_SANITIZE=ON -DVARNO_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The fuzzers' own files (a profile written per input, the gateway's billing
# file) go to memory where there is some: a write that syncs costs a disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/varno-fuzz.XXXXXX)
else
  scratch=$(mktemp -d "$dir/fuzz-tmp.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

failed=()
# Prints one reproducer: its bytes and the command that replays it.
show_unit() {
  local name=$1 unit=$2
  echo "fuzz: reproducer $unit ($(stat -c %s "$unit") bytes):" >&2
  od -A d -t x1 -v "$unit" | head -n 40 >&2
  echo "fuzz: to reproduce: $dir/bin/$name $unit" >&2
}

# Shows what a failed run left: the end of its log and each reproducer. A
# replayed seed that fails is its own reproducer: the last one the log names.
report() {
  local name=$1 work=$2 log=$3 unit found=0
  echo "fuzz: $name FAILED; the end of its log ($log):" >&2
  tail -n 60 "$log" >&2
  for unit in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
    [ -e "$unit" ] || continue
    found=1
    show_unit "$name" "$unit"
  done
  if [ "$found" -eq 0 ]; then
    unit=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
    if [ -n "$unit" ] && [ -e "$unit" ]; then
      show_unit "$name" "$unit"
    else
      echo "fuzz: no reproducer was written (see the log)" >&2
    fi
  fi
  failed+=("$name")
}

for entry in "${fuzzers[@]}"; do
  read -r name seeds maxlen <<<"$entry"
  work=$dir/fuzz-runs/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$scratch/$name"
  cp "$top/fuzz/$seeds"/* "$work/corpus/"
  export TMPDIR=$scratch/$name

  echo "fuzz: $name: replaying the seeds in fuzz/$seeds"
  if ! (cd "$work" && "$dir/bin/$name" -timeout=30 -artifact_prefix="$work/" "$top/fuzz/$seeds"/* \
    >"$work/replay.log" 2>&1); then
    report "$name" "$work" "$work/replay.log"
    continue
  fi

  echo "fuzz: $name: fuzzing for $seconds s"
  if (cd "$work" && "$dir/bin/$name" -max_total_time="$seconds" -max_len="$maxlen" -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/fuzz.log" 2>&1); then
    grep -E "^#[0-9]+[[:space:]]+DONE" "$work/fuzz.log" | sed "s/^/fuzz: $name: /" || true
  else
    report "$name" "$work" "$work/fuzz.log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#fuzzers[@]} fuzzers, $seconds s each, no finding"
