#!/usr/bin/env bash
# Benchmarks memory: peak resident size of `ovrazip test` and `extract` on
# 1 GiB entries (stored, deflated) and 16 entries of 64 MiB (on all cores)
# beside unzip; prints sizes and ratios; then the repair's peak on maps with
# 1 GiB and 2 x 600 MiB entries beside piece size times threads.
#   scripts/bench-memory.sh          (BUILD_DIR overrides build/release)
#   WIN32=1 scripts/bench-memory.sh  the i686 Windows build under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${WIN32:-}" ]; then
  build=${BUILD_DIR:-build/win32}
  cmake --preset win32 >/dev/null
  cmake --build "$build" --target ovrazip-tool tessaly-fix -j 4 >/dev/null
  TESSALY_FIX="$build/app/tessaly-fix.exe" \
    python3 bench/memory_bench.py "$build/OvraZip/ovrazip.exe" "$build/bench-memory-work" wine
else
  build=${BUILD_DIR:-build/release}
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target ovrazip-tool tessaly-fix -j 4 >/dev/null
  TESSALY_FIX="$build/app/tessaly-fix" \
    python3 bench/memory_bench.py "$build/OvraZip/ovrazip" "$build/bench-memory-work"
fi
