#!/usr/bin/env bash
# Benchmarks parallel reading: `ovrazip extract` of 100 MB mixed and of
# 20,000 small files beside bsdtar, unzip and 7z, and `ovrazip test` beside
# `unzip -tq`, each on 1, 2, 4 and all cores; prints median times and ratios
# of paired runs.
#   scripts/bench-extract.sh [RUNS]     (BUILD_DIR overrides build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ovrazip-tool -j "$(nproc)" >/dev/null
python3 bench/extract_bench.py "$build/OvraZip/ovrazip" "$build/bench-extract-work" "${1:-5}"
