#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz -DTESSALY_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  echo "=== $name for ${seconds}s"
  corpus=build/fuzz/corpus-$name
  mkdir -p "$corpus"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    "$corpus" fuzz/seeds/"${name#fuzz_}" ../shared/corpus 2>&1 | tail -n 3
done
