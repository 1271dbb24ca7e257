#!/usr/bin/env bash
# Benchmarks parallel reading: `ovrazip extract` of 100 MB mixed and of
# 20,000 small files beside bsdtar, unzip and 7z, and `ovrazip test` beside
# `unzip -tq`, each on 1, 2, 4 and all cores (or on the --cores counts
# only); prints median times and ratios of paired runs.
#   scripts/bench-extract.sh [RUNS] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 5 "$@"
bench_build ovrazip-tool
bench_run python3 bench/extract_bench.py "$build/OvraZip/ovrazip" "$build/bench-extract-work" \
  "$runs"
