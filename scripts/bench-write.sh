#!/usr/bin/env bash
# Benchmarks writing: `ovrazip add` of 2,500 / 10,000 / 20,000 small files
# and of 200 MB beside `zip -r -q -9`, how the add scales, and in-place
# removal from a 200 MB archive beside `zip -d`; prints median times and
# ratios of paired runs.
#   scripts/bench-write.sh [RUNS]     (BUILD_DIR overrides build/release)
#   taskset -c 0,1 scripts/bench-write.sh     (the same on 2 cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ovrazip-tool -j "$(nproc)" >/dev/null
python3 bench/write_bench.py "$build/OvraZip/ovrazip" "$build/bench-write-work" "${1:-3}"
