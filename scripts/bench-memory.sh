#!/usr/bin/env bash
# Benchmarks memory: peak resident size of `ovrazip test` and `extract` on
# 1 GiB entries (stored, deflated) and 16 entries of 64 MiB (on all cores)
# beside unzip; prints sizes and ratios; then the repair's peak on maps with
# 1 GiB and 2 x 600 MiB entries beside piece size times threads.
#   scripts/bench-memory.sh [--cores 8,2]   (options: scripts/bench-lib.sh)
#   WIN32=1 scripts/bench-memory.sh          the i686 Windows build under Wine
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
bench_build ovrazip-tool tessaly-fix
TESSALY_FIX="$build/app/tessaly-fix$exe" bench_run python3 bench/memory_bench.py \
  "$build/OvraZip/ovrazip$exe" "$build/bench-memory-work" "${emulator[@]}"
