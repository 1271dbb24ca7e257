#!/usr/bin/env bash
# Benchmarks the map repair: tessaly-fix on a generated 50 MB map beside the
# manual route (unzip, sed, zip), a Python zipfile rewrite, Info-ZIP's update
# of the one entry, and the zlib floor; prints times and ratios.
#   scripts/bench-repair.sh [RUNS]     (BUILD_DIR overrides build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target tessaly-fix bench_repair_floor -j "$(nproc)" >/dev/null
python3 bench/repair_bench.py "$build/app/tessaly-fix" "$build/bench/bench_repair_floor" \
  "$build/bench-repair-work" "${1:-3}"
