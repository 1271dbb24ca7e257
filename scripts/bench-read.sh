#!/usr/bin/env bash
# Benchmarks reading: `ovrazip list` on 20,000 entries and `ovrazip extract`
# of 100 MB beside unzip on the same files; prints times and ratios.
#   scripts/bench-read.sh [RUNS]     (BUILD_DIR overrides build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ovrazip-tool -j "$(nproc)" >/dev/null
python3 bench/read_bench.py "$build/OvraZip/ovrazip" "$build/bench-read-work" "${1:-5}"
