#!/usr/bin/env bash
# Times the whole test command, scripts/test.sh (about 20 minutes a run),
# with BASELINE_DIR beside the source tree of that earlier build; each run's
# output is kept in build/bench-test-logs.
#   scripts/bench-test.sh [RUNS] [--cores 8,2]   (options: scripts/bench-lib.sh)
# shellcheck source=scripts/bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"
bench_options 1 "$@"
old_tree=
if [ -n "${BASELINE_DIR:-}" ]; then
  old_tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BASELINE_DIR/CMakeCache.txt")
fi
bench_run python3 bench/suite_bench.py . build/bench-test-logs "$runs" ${old_tree:+"$old_tree"}
