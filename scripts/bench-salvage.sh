#!/usr/bin/env bash
# Benchmarks the salvage: ovrazip salvage beside Info-ZIP's zip -FF (answered
# through a pipe, with a time limit) on damaged copies of corpus maps; prints
# entries given back intact, which readers accept each new archive, times and
# ratios.
#   scripts/bench-salvage.sh [CORPUS_DIR [RUNS]] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 3 "$@"
bench_build ovrazip-tool
bench_run python3 bench/salvage_bench.py "$build/OvraZip/ovrazip" "${args[0]:-$(bench_corpus)}" \
  "$build/bench-salvage-work" "$runs"
