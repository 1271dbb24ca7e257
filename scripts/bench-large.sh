#!/usr/bin/env bash
# Benchmarks large archives: times and peak memory of ovrazip beside
# Info-ZIP on a 4.6 GB entry, 70,000 entries and archives of 2.8 and 4.5 GB
# (about 10 GB of free disk needed); prints figures and ratios.
#   scripts/bench-large.sh [--cores 8,2]   (options: scripts/bench-lib.sh)
#   WIN32=1 scripts/bench-large.sh          the i686 Windows build under Wine
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 1 "$@"
exe=
emulator=()
if [ -n "${WIN32:-}" ]; then
  build=${BUILD_DIR:-build/win32}
  preset=win32
  exe=.exe
  emulator=(wine)
fi
bench_build ovrazip-tool
bench_run python3 bench/large_bench.py "$build/OvraZip/ovrazip$exe" "$build/bench-large-work" \
  "${emulator[@]}"
