#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
# native, native with sanitizers, the threaded tests with ThreadSanitizer,
# Windows i686 under Wine; then the style checks and a bounded fuzzing run.
#
# The builds run one after another on all jobs; each build's tests start as
# soon as it is done, beside the builds that follow and the other tests, on
# a display of their own. Every step writes to build/logs/STEP.log; a step
# that fails has its whole log printed, and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
cores=$(nproc)
# A shared machine: at most 8 jobs.
jobs=$cores
[ "$jobs" -le 8 ] || jobs=8
# Beside a build, the tests of about two builds at a time: half the jobs each;
# the Windows tests, which wait on Wine much of their time, on all of them.
test_jobs=$((jobs / 2))
[ "$test_jobs" -ge 1 ] || test_jobs=1
# The fuzzers run side by side where the cores allow it, else in turn.
fuzz_at_once=1
[ "$cores" -lt 8 ] || fuzz_at_once=3

logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
: >"$logs/times"
declare -A step_pid=() step_of=()
failed=()
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

# step NAME COMMAND...: runs the command in the background, its output in
# the step's log; tells when it ends, with the whole log when it failed.
step() {
  local name=$1
  shift
  (
    start=$SECONDS
    status=0
    "$@" >"$logs/$name.log" 2>&1 || status=$?
    took=$((SECONDS - start))
    {
      flock 9  # one step's report at a time
      printf '%-12s %4d s  %s\n' "$name" "$took" "$([ $status -eq 0 ] && echo ok || echo FAILED)" >>"$logs/times"
      if [ $status -eq 0 ]; then
        printf '=== %s: ok, %d s\n' "$name" "$took"
        grep -E '^(Total Test time|[0-9]+% tests passed|stat::number_of_executed_units|Done [0-9]+ runs)' \
          "$logs/$name.log" || true
      else
        printf '=== %s: FAILED (exit %d), %d s; its log:\n' "$name" "$status" "$took"
        cat "$logs/$name.log"
      fi
    } 9>>"$logs/.report"
    exit $status
  ) &
  step_pid[$name]=$!
  step_of[$!]=$name
}

# finish NAME: waits for the step; false when it failed.
finish() {
  local pid=${step_pid[$1]}
  unset "step_pid[$1]"
  wait "$pid" || { failed+=("$1"); false; }
}

# with_display COMMAND...: runs the command with a private Xvfb as its
# display, on a number the server finds free itself (runs at once must not
# share one). The server writes the number once it takes connections.
with_display() {
  local fifo number xvfb status=0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 60 number <"$fifo" || number=
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "test.sh: the window tests' display (Xvfb) did not start" >&2
    kill $xvfb 2>/dev/null || true
    return 1
  fi
  DISPLAY=:$number "$@" || status=$?
  kill $xvfb 2>/dev/null || true
  wait $xvfb 2>/dev/null || true
  return $status
}

# Wine gets a prefix of its own, made once before its tests run side by side.
# Unmanaged windows: with no window manager, Wine otherwise waits on every
# window it hides.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/build/wineprefix
wine_prefix() {
  wineboot --init >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  wineserver -w || true
}

# ThreadSanitizer wants its own memory layout, which a kernel with more
# address randomisation than it knows breaks ("unexpected memory mapping"):
# its tests run without randomisation, or failing that with less of it.
tsan_run() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
    return
  fi
  local bits
  bits=$(sysctl -n vm.mmap_rnd_bits 2>/dev/null || echo 0)
  if [ "$bits" -gt 28 ]; then
    echo "test.sh: setarch -R refused; vm.mmap_rnd_bits $bits -> 28 for ThreadSanitizer"
    sysctl -qw vm.mmap_rnd_bits=28 || true
  fi
  "$@"
}

build() {
  cmake --preset "$1" >/dev/null
  nice -n 10 cmake --build --preset "$1" -j "$jobs"
}

# The tsan preset runs only the tests labelled threads. Each build's tests
# have a temporary folder of their own, which the tests of another build
# running beside them do not touch.
run_tests() {
  local preset=$1 runner=() at_once=$test_jobs
  [ "$preset" = tsan ] && runner=(tsan_run)
  [ "$preset" = win32 ] && at_once=$jobs
  rm -rf "build/$preset/tmp"
  mkdir -p "build/$preset/tmp"
  TMPDIR=$PWD/build/$preset/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    with_display "${runner[@]}" ctest --preset "$preset" -j "$at_once"
}

echo "test.sh: $cores cores; builds on $jobs jobs, tests on $test_jobs beside them"
step style scripts/check-style.sh
step wine-prefix with_display wine_prefix
finish wine-prefix || true

# The Windows tests take longest (Wine starts for every run of a program):
# built first. The fuzzers run for a fixed time: built before the last. A
# build goes on while earlier builds' tests run, at a lower priority, so
# that the tests' timing is theirs; the tests of two builds run at a time.
builds=(win32 debug asan fuzz tsan)
ready=()
building=
testing=0
while :; do
  if [ -z "$building" ] && [ ${#builds[@]} -gt 0 ]; then
    building=${builds[0]}
    builds=("${builds[@]:1}")
    step "build-$building" build "$building"
  fi
  while [ $testing -lt 2 ] && [ ${#ready[@]} -gt 0 ]; do
    if [ "${ready[0]}" = fuzz ]; then
      step fuzz env FUZZ_AT_ONCE=$fuzz_at_once scripts/fuzz.sh 60
    else
      step "test-${ready[0]}" run_tests "${ready[0]}"
    fi
    ready=("${ready[@]:1}")
    testing=$((testing + 1))
  done
  [ -n "$building" ] || [ $testing -gt 0 ] || break
  status=0
  wait -n -p ended "${step_pid[@]}" || status=$?
  name=${step_of[$ended]}
  unset "step_pid[$name]"
  [ $status -eq 0 ] || failed+=("$name")
  case $name in
    build-*)
      building=
      [ $status -ne 0 ] || ready+=("${name#build-}")
      ;;
    test-* | fuzz) testing=$((testing - 1)) ;;
  esac
done

for name in "${!step_pid[@]}"; do finish "$name" || true; done
echo
echo "=== step times"
cat "$logs/times"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
