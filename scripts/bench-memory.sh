#!/usr/bin/env bash
# Benchmarks memory: peak resident size of `ovrazip test` and `extract` on
# 1 GiB entries (stored, deflated) and 16 entries of 64 MiB (on all cores)
# beside unzip; prints sizes and ratios.
#   scripts/bench-memory.sh          (BUILD_DIR overrides build/release)
#   WIN32=1 scripts/bench-memory.sh  the i686 Windows build under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${WIN32:-}" ]; then
  build=${BUILD_DIR:-build/win32}
  cmake --preset win32 >/dev/null
  cmake --build "$build" --target ovrazip-tool -j 8 >/dev/null
  python3 bench/memory_bench.py "$build/OvraZip/ovrazip.exe" "$build/bench-memory-work" wine
else
  build=${BUILD_DIR:-build/release}
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target ovrazip-tool -j 8 >/dev/null
  python3 bench/memory_bench.py "$build/OvraZip/ovrazip" "$build/bench-memory-work"
fi
