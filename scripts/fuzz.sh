#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Fails when a target finds a crash, a leak, an uncaught exception or a
# runaway allocation; the input that did it is kept in the build folder.
# Usage: scripts/fuzz.sh [seconds per target]   (FUZZ_BUILD_DIR overrides build/fuzz,
# TESSALY_CORPUS_DIR the corpus at ../shared/corpus, FUZZ_AT_ONCE=N runs N
# targets side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j 8

# The shared corpus and the malformed reader inputs packed inside its
# FuzzReader-raw.zip are good seeds too, where the corpus is at hand.
corpus_dir=${TESSALY_CORPUS_DIR:-../shared/corpus}
raw_seeds=$build/seeds-fuzzreader
rm -rf "$raw_seeds"
mkdir -p "$raw_seeds"
if [ -f "$corpus_dir/go-zip/FuzzReader-raw.zip" ]; then
  python3 - "$corpus_dir/go-zip/FuzzReader-raw.zip" "$raw_seeds" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i, info in enumerate(z.infolist()):
        with open(os.path.join(sys.argv[2], "raw-%03d" % i), "wb") as f:
            f.write(z.read(info))
PY
else
  echo "fuzz: no corpus at $corpus_dir; seeds from fuzz/seeds only"
  corpus_dir=$raw_seeds
fi

# fuzz_target TARGET: runs it for the time given; false when it found a fault.
fuzz_target() {
  local target=$1 name corpus artifacts log
  name=$(basename "$target")
  echo "=== $name for ${seconds}s"
  corpus=$build/corpus-$name
  artifacts=$build/artifacts-$name/
  log=$build/$name.log
  mkdir -p "$corpus" "$artifacts"
  export FUZZ_SCRATCH=$build/scratch-$name  # a target's own files, removed after it
  local status=0
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=100000 \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" fuzz/seeds/"${name#fuzz_}" "$corpus_dir" "$raw_seeds" >"$log" 2>&1 || status=1
  if [ $status -eq 0 ]; then
    grep -E '^(stat::number_of_executed_units|Done)' "$log" || tail -n 2 "$log"
  else
    echo "$name FAILED; the end of $log:"
    tail -n 40 "$log"
    ls "$artifacts"
  fi
  rm -rf "$FUZZ_SCRATCH"
  return $status
}

# FUZZ_AT_ONCE targets run side by side (default 1); their reports are
# printed in turn.
at_once=${FUZZ_AT_ONCE:-1}
shopt -s nullglob
targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
status=0
for ((first = 0; first < ${#targets[@]}; first += at_once)); do
  batch=("${targets[@]:first:at_once}")
  pids=()
  for target in "${batch[@]}"; do
    fuzz_target "$target" >"$build/$(basename "$target").report" 2>&1 &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$build/$(basename "${batch[$i]}").report"
  done
done
exit $status
