# Sourced by the bench-*.sh scripts: their options, the builds they measure
# and the cores each run is pinned to.
#   [ARGS] [RUNS]      paired runs (or RUNS=N); each script has its default
#   --cores LIST       the whole benchmark once per count in LIST (8,2: on 8
#                      cores, then on 2), pinned by taskset to the last ones
#   BUILD_DIR=DIR      this build (default build/release)
#   BASELINE_DIR=DIR   an earlier release build: every row for both builds,
#                      old, new and new/old
#   CORPUS_DIR=DIR     the corpus (default: the build's TESSALY_CORPUS_DIR)
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
preset=release
cores_list=
args=()

# bench_options DEFAULT_RUNS "$@": sets runs (a number among the arguments),
# cores_list and args (the rest).
# shellcheck disable=SC2034  # runs is read by the scripts that source this
bench_options() {
  runs=${RUNS:-$1}
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --cores) cores_list=$2; shift 2 ;;
      --cores=*) cores_list=${1#--cores=}; shift ;;
      *[!0-9]* | '') args+=("$1"); shift ;;
      *) runs=$1; shift ;;
    esac
  done
}

# bench_build TARGET...: builds the targets in this build (configured with
# $preset the first time) and in the earlier one.
bench_build() {
  [ -f "$build/CMakeCache.txt" ] || cmake --preset "$preset" -B "$build" >/dev/null
  cmake --build "$build" --target "$@" -j 4 >/dev/null
  BENCH_BUILD=$(realpath "$build")
  BENCH_BASELINE=
  if [ -n "${BASELINE_DIR:-}" ]; then
    BENCH_BASELINE=$(realpath "$BASELINE_DIR")
    cmake --build "$BENCH_BASELINE" --target "$@" -j 4 >/dev/null
    echo "builds: old $BENCH_BASELINE, new $BENCH_BUILD"
  fi
  export BENCH_BUILD BENCH_BASELINE
}

bench_corpus() {
  local cached
  cached=$(sed -n 's/^TESSALY_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  echo "${CORPUS_DIR:-${cached:-../shared/corpus}}"
}

# bench_run COMMAND...: once as it is, or once per count of --cores under
# taskset, saying on which cores.
bench_run() {
  if [ -z "$cores_list" ]; then
    "$@"
    return
  fi
  local all count cpus
  read -ra all <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
  for count in ${cores_list//,/ }; do
    if [ "$count" -gt "${#all[@]}" ]; then
      echo "--cores: $count cores asked, ${#all[@]} usable" >&2
      return 1
    fi
    cpus=$(IFS=,; echo "${all[*]: -count}")
    echo "== on $count cores: $cpus"
    BENCH_PINNED=1 taskset -c "$cpus" "$@"
  done
}
