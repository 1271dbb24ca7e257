#!/usr/bin/env bash
# Benchmarks the salvage: ovrazip salvage beside Info-ZIP's zip -FF (answered
# through a pipe, with a time limit) on damaged copies of corpus maps; prints
# entries given back intact, which readers accept each new archive, times and
# ratios.
#   scripts/bench-salvage.sh [CORPUS_DIR]   (BUILD_DIR overrides build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
corpus=${1:-../shared/corpus}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ovrazip-tool -j 8 >/dev/null
python3 bench/salvage_bench.py "$build/OvraZip/ovrazip" "$corpus" "$build/bench-salvage-work"
