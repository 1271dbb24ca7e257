#!/usr/bin/env bash
# Benchmarks writing: `ovrazip add` of 2,500 / 10,000 / 20,000 small files
# and of 200 MB beside `zip -r -q -9`, how the add scales, in-place removal
# from a 200 MB archive beside `zip -d`, and the parallel deflate of 200 MB
# of text at level 9 beside `pigz -9`; prints median times and ratios of
# paired runs.
#   scripts/bench-write.sh [RUNS] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 3 "$@"
bench_build ovrazip-tool
bench_run python3 bench/write_bench.py "$build/OvraZip/ovrazip" "$build/bench-write-work" "$runs"
