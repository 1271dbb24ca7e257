#!/usr/bin/env bash
# Benchmarks reading: `ovrazip list` on 20,000 entries beside `unzip -l` and
# `ovrazip extract` of 100 MB beside unzip, 7z and bsdtar on the same files;
# prints median times and ratios of paired runs.
#   scripts/bench-read.sh [RUNS] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 5 "$@"
bench_build ovrazip-tool
bench_run python3 bench/read_bench.py "$build/OvraZip/ovrazip" "$build/bench-read-work" "$runs"
