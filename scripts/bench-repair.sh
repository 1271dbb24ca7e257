#!/usr/bin/env bash
# Benchmarks the map repair: tessaly-fix (default and --keep-entries) on a
# generated 46 MB map and on the corpus batch beside Info-ZIP's update of the
# one entry, a Python zipfile rewrite and the manual route (unzip, sed, zip),
# at 1, 2, 4 and all cores (or at the --cores counts only); prints median
# times and ratios of paired runs.
#   scripts/bench-repair.sh [RUNS] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 3 "$@"
bench_build tessaly-fix bench_repair_floor
bench_run python3 bench/repair_bench.py "$build/app/tessaly-fix" \
  "$build/bench/bench_repair_floor" "$build/bench-repair-work" "$runs" "$(bench_corpus)"
