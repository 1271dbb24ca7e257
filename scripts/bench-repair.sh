#!/usr/bin/env bash
# Benchmarks the map repair: tessaly-fix (default and --keep-entries) on a
# generated 46 MB map and on the corpus batch beside Info-ZIP's update of the
# one entry, a Python zipfile rewrite and the manual route (unzip, sed, zip),
# at 1, 2, 4 and all cores; prints median times and ratios of paired runs.
#   scripts/bench-repair.sh [RUNS]     (BUILD_DIR overrides build/release,
#                                       CORPUS_DIR ../shared/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target tessaly-fix bench_repair_floor -j "$(nproc)" >/dev/null
python3 bench/repair_bench.py "$build/app/tessaly-fix" "$build/bench/bench_repair_floor" \
  "$build/bench-repair-work" "${1:-3}" "${CORPUS_DIR:-../shared/corpus}"
