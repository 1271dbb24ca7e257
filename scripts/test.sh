#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test:
# native, native with sanitizers, the threaded tests with ThreadSanitizer,
# Windows i686 under Wine; then the style checks and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
# A shared machine: at most 8 jobs.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

step() { printf '\n=== %s\n' "$*"; }

scripts/check-style.sh

# The window tests need a display: a private Xvfb for the whole run, on a
# number the server finds free itself (two runs on one machine must not
# share one). It writes the number once it takes connections.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 300); do
  [ -s "$display_file" ] && break
  kill -0 $xvfb_pid 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "test.sh: the window tests' display (Xvfb) did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$display_file")

# Wine gets a prefix of its own, made once before tests run side by side.
# Unmanaged windows: with no window manager, Wine otherwise waits on every
# window it hides.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$PWD/build/wineprefix
step "wine prefix"
mkdir -p build
wineboot --init >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
wineserver -w || true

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

# The tsan preset runs only the tests labelled threads.
for preset in debug asan tsan win32; do
  step "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  step "test $preset"
  runner=()
  [ "$preset" = tsan ] && runner=(tsan_run)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "${runner[@]}" ctest --preset "$preset" -j "$jobs"
done

scripts/fuzz.sh 60
