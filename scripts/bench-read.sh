#!/usr/bin/env bash
# Benchmarks reading: `ovrazip list` on 20,000 entries beside `unzip -l` and
# `ovrazip extract` of 100 MB beside unzip, 7z and bsdtar on the same files;
# prints median times and ratios of paired runs.
#   scripts/bench-read.sh [RUNS]     (BUILD_DIR overrides build/release)
#   taskset -c 0,1 scripts/bench-read.sh     (the same on 2 cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ovrazip-tool -j "$(nproc)" >/dev/null
python3 bench/read_bench.py "$build/OvraZip/ovrazip" "$build/bench-read-work" "${1:-5}"
