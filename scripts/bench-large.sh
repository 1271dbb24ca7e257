#!/usr/bin/env bash
# Benchmarks large archives: times and peak memory of ovrazip beside
# Info-ZIP on a 4.6 GB entry, 70,000 entries and archives of 2.8 and 4.5 GB
# (about 10 GB of free disk needed); prints figures and ratios.
#   scripts/bench-large.sh          (BUILD_DIR overrides build/release)
#   WIN32=1 scripts/bench-large.sh  the i686 Windows build under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${WIN32:-}" ]; then
  build=${BUILD_DIR:-build/win32}
  cmake --preset win32 >/dev/null
  cmake --build "$build" --target ovrazip-tool -j 8 >/dev/null
  python3 bench/large_bench.py "$build/OvraZip/ovrazip.exe" "$build/bench-large-work" wine
else
  build=${BUILD_DIR:-build/release}
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target ovrazip-tool -j 8 >/dev/null
  python3 bench/large_bench.py "$build/OvraZip/ovrazip" "$build/bench-large-work"
fi
