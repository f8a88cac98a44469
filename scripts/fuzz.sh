#!/usr/bin/env bash
# Builds the fuzz tree (preset fuzz, build/fuzz) and runs every libFuzzer target for N
# seconds each, one after the other, on a copy of its seed corpus (fuzz/corpus/<target>),
# so the committed corpus never changes. Fails when a target reports a crash, a hang
# (10 s per input), a leak or a memory blow-up (2 GiB); the input that did it is kept in
# build/fuzz/fuzz-work/<target>/.
#
#   bash scripts/fuzz.sh          # 20 s per target
#   bash scripts/fuzz.sh 600      # 10 min per target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
root=$PWD
build=build/fuzz
work=$build/fuzz-work

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target vell_fuzzers

failed=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  dir=$work/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/tmp"
  cp "$corpus"* "$dir/corpus/"
  echo "fuzz: $target for ${seconds}s"
  # The channel targets make their socket folder under TMPDIR.
  if ! (cd "$dir" && TMPDIR="$PWD/tmp" "$root/$build/fuzz/$target" -max_total_time="$seconds" \
          -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 corpus >log 2>&1); then
    echo "fuzz: $target FAILED, see $dir/log"
    tail -n 40 "$dir/log"
    failed+=("$target")
  else
    grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all targets passed"
